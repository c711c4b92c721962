// The asynchronous resolve hook modpath/register installs with module.register where Node has
// no module.registerHooks; it runs on the loader's thread.
import { createRequire } from 'node:module';

const { createResolve } = createRequire(import.meta.url)('./register-core.js');
let resolveWith = createResolve();

export function initialize(options) {
  resolveWith = createResolve(options ?? {});
}

export async function resolve(specifier, context, nextResolve) {
  return resolveWith(specifier, context) ?? nextResolve(specifier, context);
}
