import type { Static, TObject } from '@sinclair/typebox';
import { clamp } from '#lib/math';

export const describe = <T extends TObject>(t: T, v: Static<T>): string =>
  `${Object.keys(t.properties).length} ${clamp(JSON.stringify(v).length, 0, 80)}`;
