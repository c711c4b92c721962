// The package's own name, through its exports.
import { stamp, shape } from 'types-real-node16';
import type { Shape } from 'types-real-node16/src/shape.js';

export const again: [string, Shape] = [stamp, shape];
