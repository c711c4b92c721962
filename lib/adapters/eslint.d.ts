import type { ResolverOptions } from '../../index';

/** What an import plugin gets back: found with the path, found as a built-in (null), or not. */
export interface ResolvedResult {
  found: boolean;
  path?: string | null;
}

/** eslint-plugin-import-x's resolver interface version 3. */
export interface ResolverV3 {
  interfaceVersion: 3;
  name: string;
  resolve(source: string, file: string): ResolvedResult;
}

/** A version 3 resolver; the options override the defaults (TypeScript's extensions, tsconfig "auto"). */
export function createResolver(options?: ResolverOptions): ResolverV3;

/** Interface version 2, loaded by name by eslint-plugin-import. */
export const interfaceVersion: 2;
export function resolve(source: string, file: string, config?: ResolverOptions): ResolvedResult;
