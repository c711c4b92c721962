import type { ResolverOptions } from '../../index';

/** A webpack 5 plugin answering its normal and loader resolvers through modpath. */
declare class ModpathWebpackPlugin {
  /** modpath options given here override the ones read from each resolver's options. */
  constructor(options?: ResolverOptions);
  apply(compiler: unknown): void;
}
export = ModpathWebpackPlugin;
