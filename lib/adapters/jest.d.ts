/** Jest's `resolver`: the path of `request` from `options.basedir`; throws when none. */
declare function modpathJest(request: string, options: modpathJest.JestResolverOptions): string;
declare namespace modpathJest {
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
}
export = modpathJest;
