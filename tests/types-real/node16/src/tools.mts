import { Type } from '@sinclair/typebox';
import { isValid } from 'date-fns/isValid';
import type { Argv } from 'yargs';
import type { Logger } from 'pino';
import { clamp } from '#lib/math';

export const tools = {
  t: Type.Boolean(),
  ok: isValid(new Date()),
  argv: undefined as Argv | undefined,
  log: undefined as Logger | undefined,
  n: clamp(1, 2, 3),
};
