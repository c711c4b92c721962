import type { ResolverOptions } from '../../index';

/** An esbuild plugin (`{ name, setup }`) resolving through modpath. */
declare function modpathEsbuild(options?: modpathEsbuild.EsbuildAdapterOptions): {
  name: string;
  setup(build: unknown): void;
};
declare namespace modpathEsbuild {
  /** What `require('modpath/esbuild')` takes: modpath's options over the ones read from the build. */
  export interface EsbuildAdapterOptions extends ResolverOptions {
    /** Report the files and directories each answer rests on to esbuild's watch mode (default true). */
    watch?: boolean;
  }
}
export = modpathEsbuild;
