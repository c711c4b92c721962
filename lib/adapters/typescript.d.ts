import type { ResolverOptions } from '../../index';

// The shapes TypeScript's compiler API uses, written out so that these typings need no
// `typescript` package beside them; TypeScript's own types are assignable to them.

/** TypeScript's `ResolvedModuleFull`. */
export interface ResolvedModuleFull {
  resolvedFileName: string;
  /** `.ts`, `.tsx`, `.d.ts`, `.mts`, `.d.mts`, `.cts`, `.d.cts`, `.js`, `.jsx`, `.mjs`, `.cjs`, `.json`. */
  extension: string;
  isExternalLibraryImport: boolean;
  /** The request named the TypeScript file itself (`./util.ts`). */
  resolvedUsingTsExtension: boolean;
  packageId?: { name: string; subModuleName: string; version: string };
}

/** TypeScript's `ResolvedModuleWithFailedLookupLocations`, with the paths for its watchers. */
export interface ResolvedModuleWithFailedLookupLocations {
  resolvedModule: ResolvedModuleFull | undefined;
  /** Every path looked at that was not there. */
  failedLookupLocations: string[];
  /** The files the answer rests on (package.json files read on the way). */
  affectingLocations: string[];
}

/** A module name as TypeScript hands it to `resolveModuleNameLiterals`. */
export interface StringLiteralLike {
  readonly text: string;
}

/** TypeScript's `CompilerOptions`, of which the module resolution reads a few. */
export interface CompilerOptions {
  moduleResolution?: number;
  module?: number;
  baseUrl?: string;
  paths?: Record<string, string[]>;
  customConditions?: string[];
  configFilePath?: unknown;
  [option: string]: unknown;
}

export interface ModpathTypeScriptOptions extends ResolverOptions {
  /** The TypeScript module (`require("typescript")`); default: the one found from the working directory. */
  typescript?: unknown;
  /**
   * TypeScript's own resolution where modpath finds nothing, and for the `moduleResolution`
   * kinds modpath does not take (node10, classic). Default: false: not found is not found, and
   * those kinds throw.
   */
  fallbackToTypeScript?: boolean;
  /** The tsconfig file whose `paths`, `baseUrl`, `rootDirs` and `moduleSuffixes` apply; default: the program's. */
  tsconfig?: string;
  /** The version `typesVersions` is matched against; default: the TypeScript module's. */
  typescriptVersion?: string;
  /** A resolver to ask instead of one made from these options. */
  resolver?: unknown;
  /**
   * Read the files through this host (a compiler host, a language-service host) rather than
   * the disk: modpath's `fileSystem` made of its `fileExists`, `readFile`, `directoryExists`,
   * `realpath` and `getModifiedTime`. An edited `package.json` is seen by its modified time when
   * the host tells it, else after `purge`.
   */
  host?: {
    fileExists(path: string): boolean;
    readFile(path: string): string | undefined;
    directoryExists?(path: string): boolean;
    realpath?(path: string): string;
    getModifiedTime?(path: string): Date | undefined;
  };
}

export interface WithModpathOptions extends Omit<ModpathTypeScriptOptions, 'host'> {
  /** Read the files through the host given to {@link withModpath} (its `host` option). */
  hostFileSystem?: boolean;
}

export interface ModuleResolver {
  /** One request, as TypeScript's `resolveModuleName` answers it; `mode` is TypeScript's `ResolutionMode`. */
  resolveModuleName(
    moduleName: string,
    containingFile: string,
    compilerOptions: CompilerOptions,
    mode?: number,
    redirectedReference?: unknown,
  ): ResolvedModuleWithFailedLookupLocations;
  /** The compiler-host and language-service-host hook of TypeScript 5. */
  resolveModuleNameLiterals(
    moduleLiterals: readonly StringLiteralLike[],
    containingFile: string,
    redirectedReference: unknown,
    options: CompilerOptions,
    containingSourceFile: unknown,
    reusedNames?: unknown,
  ): ResolvedModuleWithFailedLookupLocations[];
  /** The older hook, for hosts that still use it. */
  resolveModuleNames(
    moduleNames: string[],
    containingFile: string,
    reusedNames: string[] | undefined,
    redirectedReference: unknown,
    options: CompilerOptions,
    containingSourceFile?: unknown,
  ): (ResolvedModuleFull | undefined)[];
  /** Forgets what the resolver's cache learned of the paths (all without), for watch modes. */
  purge(paths?: readonly string[]): void;
}

export function createModuleResolver(options?: ModpathTypeScriptOptions): ModuleResolver;

/** Sets the host's `resolveModuleNameLiterals` and `resolveModuleNames` to modpath's; returns the host. */
export function withModpath<H extends object>(host: H, options?: WithModpathOptions): H;
