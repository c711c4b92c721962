import type { ResolverOptions } from '../../index';

/** What `require('modpath/esbuild')` takes: modpath's options over the ones read from the build. */
export interface EsbuildAdapterOptions extends ResolverOptions {
  /** Report the files and directories each answer rests on to esbuild's watch mode (default true). */
  watch?: boolean;
}

/** An esbuild plugin (`{ name, setup }`) resolving through modpath. */
declare function modpathEsbuild(options?: EsbuildAdapterOptions): {
  name: string;
  setup(build: unknown): void;
};
export = modpathEsbuild;
