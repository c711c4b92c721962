// CommonJS in an ESM package: the require conditions.
import yargs = require('yargs');
import { z } from 'zod';
import type { TSchema } from '@sinclair/typebox';
import { addDays } from 'date-fns';
import uuid = require('uuid');
import path = require('node:path');
import type { Shape } from './shape.js';
import type { ZodType } from 'zod/v3';

export const legacy = {
  argv: yargs([]).parseSync(),
  schema: z.string() as ZodType,
  later: addDays(new Date(0), 2),
  id: uuid.v4(),
  base: path.basename(__filename),
  shape: { sides: 4 } as Shape,
  any: undefined as TSchema | undefined,
};
