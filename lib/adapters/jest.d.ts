/** The options Jest passes to a custom resolver. */
export interface JestResolverOptions {
  basedir: string;
  conditions?: string[];
  defaultResolver: (request: string, options: JestResolverOptions) => string;
  extensions?: string[];
  moduleDirectory?: string[];
  paths?: string[];
  rootDir?: string;
  packageFilter?: unknown;
  pathFilter?: unknown;
}

/** Jest's `resolver`: the path of `request` from `options.basedir`; throws when none. */
declare function modpathJest(request: string, options: JestResolverOptions): string;
export = modpathJest;
