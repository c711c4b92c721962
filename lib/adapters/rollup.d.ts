import type { ResolverOptions } from '../../index';

/** A Rollup and Vite plugin resolving through modpath. */
declare function modpathRollup(options?: modpathRollup.RollupAdapterOptions): {
  name: string;
  enforce: 'pre';
  resolveId(source: string, importer: string | undefined, options?: object): unknown;
  load(id: string): string | null;
};
declare namespace modpathRollup {
  /** What `require('modpath/rollup')` takes: @rollup/plugin-node-resolve's names, then modpath's. */
  export interface RollupAdapterOptions extends ResolverOptions {
    /** The `browser` condition and `package.json` `browser` field (default false). */
    browser?: boolean;
    /** Conditions added to `default`, `module` and `import`/`require`. */
    exportConditions?: string[];
    /** Node's built-ins left external as written (default true). */
    preferBuiltins?: boolean;
    /** Packages always taken from `rootDir` (Vite's `resolve.dedupe` is added). */
    dedupe?: string[];
    /** Where entries and deduplicated packages are resolved from (default the working directory). */
    rootDir?: string;
  }
}
export = modpathRollup;
