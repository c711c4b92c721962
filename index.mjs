// The package entry for `import`: the CommonJS entry's exports by name, so that both ways of
// loading share one addon, one set of functions and one Resolver class.
import modpath from './index.js';

export const {
  create,
  createExternalCache,
  createWithExternalCache,
  resolve,
  tryResolve,
  loadSideEffects,
  purgeCache,
  resolveDetailed,
  hasSideEffects,
  resolveForBundler,
  resolveAsync,
  resolveBatch,
  resolveMany,
  resolveWithDependencies,
  resolveWithTrace,
  resolveTypes,
  Resolver,
  IGNORED,
} = modpath;

export default modpath;
