// yargs and @babel/core: a package with no typings of its own, a scoped one through
// @types/babel__core.
import yargs from 'yargs';
import { hideBin } from 'yargs/helpers';
import minimist from 'minimist';
import { transformSync, type TransformOptions } from '@babel/core';
import type { Visitor } from '@babel/traverse';
import type * as BabelTypes from '@babel/types';
import { missingHelper } from './helpers/missing';

export function parseArgs(argv: string[]): { port: number } {
  const parsed = yargs(hideBin(['node', 'app', ...argv]))
    .option('port', { type: 'number', default: 3000 })
    .parseSync();
  const extra = minimist(argv);
  return { port: Number(extra.port ?? parsed.port) };
}

export const options: TransformOptions = { babelrc: false };
export const visitor: Visitor = {};
export const compile = (code: string): string | null | undefined =>
  transformSync(code, options)?.code;
export type Node = BabelTypes.Node;
export { missingHelper };
