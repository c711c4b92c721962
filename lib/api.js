// The package's face over an addon's exports, native or WebAssembly: the functions themselves,
// the Resolver class and the strict reading of its options. index.js makes it over the addon
// that addon.js loads; the browser entry over the WebAssembly build it instantiates.
'use strict';

function api(addon, pnpArchives) {
  // Every key the addon reads, in the order it reads them, from the addon's own table.
  const OPTION_KEYS = Object.freeze(addon.optionTable.map((option) => option.key));
  const KNOWN_KEYS = new Set(OPTION_KEYS);

  // Edit distance with adjacent swaps counted once (`extnesions` is one step from `extensions`).
  function distance(a, b) {
    let before = null;
    let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; i++) {
      const row = [i];
      for (let j = 1; j <= b.length; j++) {
        const cost = a[i - 1] === b[j - 1] ? 0 : 1;
        let best = Math.min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost);
        if (before && i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) {
          best = Math.min(best, before[j - 2] + 1);
        }
        row.push(best);
      }
      before = previous;
      previous = row;
    }
    return previous[b.length];
  }

  // The known key `key` was most likely meant to be, or undefined when none is close: within a
  // third of the longer name's length (at least two edits), or a start of it of four letters or
  // more (`tsconfig`, `browser`), letter case aside.
  function meant(key) {
    const typed = key.toLowerCase();
    let best;
    let bestDistance = Infinity;
    for (const known of OPTION_KEYS) {
      const name = known.toLowerCase();
      const d = distance(typed, name);
      const close =
        d <= Math.max(2, Math.floor(Math.max(typed.length, name.length) / 3)) ||
        (typed.length >= 4 && (name.startsWith(typed) || typed.startsWith(name)));
      if (close && d < bestDistance) {
        best = known;
        bestDistance = d;
      }
    }
    return best;
  }

  function optionError(message, code, option) {
    const err = new Error(message);
    err.code = code;
    if (option !== undefined) err.option = option;
    return err;
  }

  // The strict reading of the Resolver's options: an object whose every enumerable key is one the
  // addon knows, inherited ones too, as the addon reads those (but not Object.prototype's, which
  // no options object chose). The values are the addon's to check.
  function checkedOptions(options) {
    if (options === undefined) return {};
    if (options === null || typeof options !== 'object' || Array.isArray(options)) {
      const got = options === null ? 'null' : Array.isArray(options) ? 'an array' : typeof options;
      throw optionError(`Resolver options must be an object, got ${got}`, 'ObjectExpected');
    }
    for (let o = options; o !== null && o !== Object.prototype; o = Object.getPrototypeOf(o)) {
      for (const key of Object.keys(o)) {
        if (KNOWN_KEYS.has(key)) continue;
        const suggestion = meant(key);
        throw optionError(
          `Unknown option \`${key}\`${suggestion ? `; did you mean \`${suggestion}\`?` : ''}`,
          'InvalidArg',
          key,
        );
      }
    }
    return options;
  }

  // Lists are sent in pieces of this many elements: the addon's threads start on the first
  // pieces' pairs while it reads the others.
  const PIECE = 2048;

  // A list of strings as pieces of one text (an array of strings) and the end of each element in
  // it, or undefined when an element is not a string (the addon's resolveMany then reads the list
  // element by element, and says what is wrong with it) or the text would be too long for its
  // ends. Concatenated, not joined: V8 keeps each piece as a rope, flattened once as the addon
  // reads it, for half of what join() costs.
  function packed(list) {
    const ends = new Uint32Array(list.length);
    const texts = [];
    let text = '';
    let at = 0;
    for (let i = 0; i < list.length; i++) {
      const s = list[i];
      if (typeof s !== 'string') return undefined;
      text += s;
      at += s.length;
      ends[i] = at;
      if ((i + 1) % PIECE === 0) {
        texts.push(text);
        text = '';
      }
    }
    if (at > 0xffffffff) return undefined;
    texts.push(text);
    return { texts, ends };
  }

  // The base directories as packed() makes a list, each run of one repeated once (neighbouring
  // requests mostly come from one file), with each request's run in `of`; piece k holds the runs
  // that start in the k-th piece of the requests.
  function packedBases(list) {
    const of = new Uint32Array(list.length);
    const ends = new Uint32Array(list.length);
    const texts = [];
    let text = '';
    let at = 0;
    let runs = 0;
    let last;
    for (let i = 0; i < list.length; i++) {
      const s = list[i];
      if (s !== last || i === 0) {
        if (typeof s !== 'string') return undefined;
        text += s;
        at += s.length;
        ends[runs++] = at;
        last = s;
      }
      of[i] = runs - 1;
      if ((i + 1) % PIECE === 0) {
        texts.push(text);
        text = '';
      }
    }
    if (at > 0xffffffff) return undefined;
    texts.push(text);
    return { texts, ends: ends.subarray(0, runs), of };
  }

  // resolveMany: the lists packed both ways, so that the JavaScript thread makes a few strings and
  // three typed arrays instead of a call per request and a string per answer; the answers are
  // slices of one string, the failures (and any answer that is not ASCII) set by index. The addon
  // answers null for lists that are not ASCII, which then go element by element.
  // The answers of resolvePacked, in order: `ends` count from the start of the first of `texts`
  // (a list of pieces, or the one piece, or null for none), and no answer spans two of them.
  function unpacked([pieces, ends, extras, failures, descriptor], baseDirs, requests) {
    const texts = typeof pieces === 'string' ? [pieces] : pieces;
    const out = new Array(ends.length);
    let start = 0;
    // The piece in use, where it starts and where it ends.
    let piece = -1;
    let text = '';
    let from = 0;
    let to = 0;
    for (let i = 0; i < ends.length; i++) {
      const end = ends[i];
      while (end > to) {
        text = texts[++piece];
        from = to;
        to += text.length;
      }
      out[i] = text.slice(start - from, end - from);
      start = end;
    }
    for (let k = 0; k < extras.length; k += 2) out[extras[k]] = extras[k + 1];
    // The plain failures, as the addon's failure objects are: in this order, `packageJsonPath`
    // where there is one, and `reason` the kept one or a getter that makes it.
    if (failures === null) return out;
    const one = typeof baseDirs === 'string';
    for (let k = 0; k < failures.length; k += 5) {
      const i = failures[k];
      const failure = {
        kind: failures[k + 1],
        message: failures[k + 2],
        request: requests[i],
        baseDir: one ? baseDirs : baseDirs[i],
      };
      if (failures[k + 3] !== '') failure.packageJsonPath = failures[k + 3];
      if (failures[k + 4] !== '') failure.reason = failures[k + 4];
      else Object.defineProperty(failure, 'reason', descriptor);
      out[i] = failure;
    }
    return out;
  }

  // The requests from each base packed as resolvePacked takes them, or undefined for lists it does
  // not take; `asBatch` as it says.
  function resolvePacked(handle, baseDirs, requests, options, asBatch) {
    const many = packed(requests);
    const one = typeof baseDirs === 'string';
    const bases =
      !one && Array.isArray(baseDirs) && baseDirs.length === requests.length
        ? packedBases(baseDirs)
        : undefined;
    if (many === undefined || (!one && bases === undefined)) return undefined;
    const answers = addon.resolvePacked(
      handle,
      one ? baseDirs : bases.texts,
      one ? null : bases.ends,
      many.texts,
      many.ends,
      options,
      one ? null : bases.of,
      asBatch,
    );
    return answers === null ? undefined : unpacked(answers, baseDirs, requests);
  }

  function resolveMany(handle, baseDirs, requests, options) {
    if (Array.isArray(requests)) {
      const out = resolvePacked(handle, baseDirs, requests, options, false);
      if (out !== undefined) return out;
    }
    return addon.resolveMany(handle, baseDirs, requests, options);
  }

  // resolveBatch: the pairs split into the two lists and packed, as resolveMany sends them, when
  // each is an array of two strings (the addon's resolveBatch reads any other, and says what is
  // wrong with it): a pair read by the addon cost the JavaScript thread more than its resolve.
  function resolveBatch(handle, pairs, options) {
    if (Array.isArray(pairs)) {
      const bases = new Array(pairs.length);
      const requests = new Array(pairs.length);
      let plain = true;
      for (let i = 0; i < pairs.length && plain; i++) {
        const pair = pairs[i];
        plain = Array.isArray(pair) && pair.length >= 2;
        if (plain) {
          bases[i] = pair[0];
          requests[i] = pair[1];
        }
      }
      if (plain) {
        const out = resolvePacked(handle, bases, requests, options, true);
        if (out !== undefined) return out;
      }
    }
    return addon.resolveBatch(handle, pairs, options);
  }

  // resolveForBundler's object, made here from the addon's short answer: a code then the path,
  // the code less '0' holding the module type (times 8), ignored (4), a built-in (2) and side
  // effects (1), and the handle's kept `packageJson` object put in `PACKAGE[0]`. V8 makes an
  // object literal for a fraction of what setting its fields from the addon costs. Any other
  // answer (a failure, one with a query or fragment) comes as the object.
  const MODULE_TYPES = [null, 'module', 'commonjs', 'json', 'addon'];
  const PACKAGE = [null];
  function bundlerAnswer(answer) {
    if (typeof answer !== 'string') return answer;
    const code = answer.charCodeAt(0) - 48;
    const packageJson = PACKAGE[0];
    PACKAGE[0] = null;
    return {
      path: code & 4 ? null : answer.slice(1),
      query: '',
      fragment: '',
      moduleType: MODULE_TYPES[code >> 3],
      sideEffects: (code & 1) !== 0,
      builtin: (code & 2) !== 0,
      ignored: (code & 4) !== 0,
      packageJson,
    };
  }
  const resolveForBundler = (handle, baseDir, request, options) =>
    bundlerAnswer(addon.resolveForBundlerText(handle, baseDir, request, options, PACKAGE));

  // Passed by withCache to the constructor, so that one constructor sets the handle either way.
  const SHARED_CACHE = Symbol('shared cache');

  // The reader of the zip archives of Yarn's cache (`pnpArchives`, given where node:fs is: not
  // in a browser), passed beside the options: the addon asks it under `pnp` when no fileSystem
  // is given, and reads no key of the options for it. One for the process.
  let archives;
  function archivesFor() {
    if (pnpArchives === undefined) return undefined;
    archives ??= pnpArchives.archiveFileSystem();
    return archives;
  }
  const create = (options) => addon.create(options, archivesFor());
  const createWithExternalCache = (options, cache) =>
    addon.createWithExternalCache(options, cache, archivesFor());

  // The object face of the functions: each method is one call of the addon on the handle.
  class Resolver {
    #handle;
    // Call options objects and the handle each gives (addon.resolverFor): the resolver for its
    // set, so that a call with a kept object costs what one without options does; null for
    // options the addon must see with every call (baseIsFile).
    #forOptions = new WeakMap();

    #with(options) {
      let handle = this.#forOptions.get(options);
      if (handle === undefined) {
        handle = addon.resolverFor(this.#handle, options);
        this.#forOptions.set(options, handle);
      }
      return handle;
    }

    constructor(options, shared, cache) {
      const checked = checkedOptions(options);
      this.#handle =
        shared === SHARED_CACHE ? createWithExternalCache(checked, cache) : create(checked);
    }

    // A resolver sharing `cache` (made by createExternalCache) with every other one made from it.
    static withCache(options, cache) {
      return new this(options, SHARED_CACHE, cache);
    }

    // The handle the functions take, for code that mixes the two faces.
    get handle() {
      return this.#handle;
    }

    // `options`: the call's own conditionNames, extensions, mainFields, fullySpecified (a
    // resolver per set, made once, on this one's cache), and baseIsFile. Read once per object:
    // keep one object per set.
    resolve(baseDir, request, options) {
      if (options === undefined || options === null)
        return addon.resolve(this.#handle, baseDir, request);
      const handle = this.#with(options);
      return handle === null
        ? addon.resolve(this.#handle, baseDir, request, options)
        : addon.resolve(handle, baseDir, request);
    }

    tryResolve(baseDir, request, options) {
      if (options === undefined || options === null)
        return addon.tryResolve(this.#handle, baseDir, request);
      const handle = this.#with(options);
      return handle === null
        ? addon.tryResolve(this.#handle, baseDir, request, options)
        : addon.tryResolve(handle, baseDir, request);
    }

    // The options go to the addon whole: they may hold plainFailures beside the call's set.
    resolveAsync(baseDir, request, options) {
      if (options === undefined || options === null)
        return addon.resolveAsync(this.#handle, baseDir, request);
      return addon.resolveAsync(this.#handle, baseDir, request, options);
    }

    resolveBatch(pairs, options) {
      return resolveBatch(this.#handle, pairs, options);
    }

    resolveMany(baseDirs, requests, options) {
      return resolveMany(this.#handle, baseDirs, requests, options);
    }

    loadSideEffects(path) {
      return addon.loadSideEffects(this.#handle, path);
    }

    resolveDetailed(baseDir, request, options) {
      if (options === undefined || options === null)
        return addon.resolveDetailed(this.#handle, baseDir, request);
      const handle = this.#with(options);
      return handle === null
        ? addon.resolveDetailed(this.#handle, baseDir, request, options)
        : addon.resolveDetailed(handle, baseDir, request);
    }

    hasSideEffects(path) {
      return addon.hasSideEffects(this.#handle, path);
    }

    resolveForBundler(baseDir, request, options) {
      if (options === undefined || options === null)
        return bundlerAnswer(
          addon.resolveForBundlerText(this.#handle, baseDir, request, undefined, PACKAGE),
        );
      const handle = this.#with(options);
      return bundlerAnswer(
        handle === null
          ? addon.resolveForBundlerText(this.#handle, baseDir, request, options, PACKAGE)
          : addon.resolveForBundlerText(handle, baseDir, request, undefined, PACKAGE),
      );
    }

    resolveWithDependencies(baseDir, request, options) {
      if (options === undefined || options === null)
        return addon.resolveWithDependencies(this.#handle, baseDir, request);
      const handle = this.#with(options);
      return handle === null
        ? addon.resolveWithDependencies(this.#handle, baseDir, request, options)
        : addon.resolveWithDependencies(handle, baseDir, request);
    }

    resolveWithTrace(baseDir, request, options) {
      if (options === undefined || options === null)
        return addon.resolveWithTrace(this.#handle, baseDir, request);
      const handle = this.#with(options);
      return handle === null
        ? addon.resolveWithTrace(this.#handle, baseDir, request, options)
        : addon.resolveWithTrace(handle, baseDir, request);
    }

    resolveTypes(baseDir, request, options) {
      return resolveTypes(this.#handle, baseDir, request, options);
    }

    // Forgets what the resolver's cache learned (the shared cache's, for every resolver using it).
    purge(paths) {
      addon.purgeCache(this.#handle, paths);
    }
  }

  const TYPES_MODES = new Set(['bundler', 'node16', 'nodenext']);
  // The declaration file TypeScript's checker takes for `request` from `baseDir`, with the lookups
  // made and the files read; a failure as a value, as tryResolve answers it.
  function resolveTypes(resolver, baseDir, request, options) {
    if (options === null || typeof options !== 'object') {
      throw optionError('resolveTypes needs an options object', 'MODPATH_INVALID_OPTION');
    }
    const { moduleResolution, resolutionMode = 'import', typescriptVersion = '5.9' } = options;
    const tsconfig = options.tsconfig ?? '';
    const mode = typeof moduleResolution === 'string' ? moduleResolution.toLowerCase() : undefined;
    if (!TYPES_MODES.has(mode)) {
      throw optionError(
        'moduleResolution must be "bundler", "node16" or "nodenext"',
        'MODPATH_INVALID_OPTION',
        'moduleResolution',
      );
    }
    if (resolutionMode !== 'import' && resolutionMode !== 'require') {
      throw optionError(
        'resolutionMode must be "import" or "require"',
        'MODPATH_INVALID_OPTION',
        'resolutionMode',
      );
    }
    if (typeof typescriptVersion !== 'string' || !/^\d+(\.\d+){0,2}$/.test(typescriptVersion)) {
      throw optionError(
        'typescriptVersion must be a version such as "5.9"',
        'MODPATH_INVALID_OPTION',
        'typescriptVersion',
      );
    }
    if (typeof tsconfig !== 'string') {
      throw optionError('tsconfig must be a path', 'MODPATH_INVALID_OPTION', 'tsconfig');
    }
    return addon.resolveTypes(
      resolver,
      baseDir,
      request,
      mode,
      resolutionMode,
      typescriptVersion,
      tsconfig,
    );
  }

  return {
    // The addon's functions themselves, unwrapped: they are called thousands of times per build.
    create,
    createExternalCache: addon.createExternalCache,
    createWithExternalCache,
    resolve: addon.resolve,
    tryResolve: addon.tryResolve,
    loadSideEffects: addon.loadSideEffects,
    purgeCache: addon.purgeCache,
    resolveDetailed: addon.resolveDetailed,
    hasSideEffects: addon.hasSideEffects,
    resolveForBundler,
    resolveAsync: addon.resolveAsync,
    resolveBatch,
    resolveMany,
    resolveWithDependencies: addon.resolveWithDependencies,
    resolveWithTrace: addon.resolveWithTrace,
    resolveTypes,
    Resolver,
    // What `resolve` answers for a request mapped to nothing: a string, not the boolean.
    IGNORED: 'false',
  };
}

module.exports = api;
