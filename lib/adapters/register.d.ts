import type { ResolverOptions } from '../../index';

/**
 * Installs modpath's resolve hook (once; loading `modpath/register` already installs it with the
 * defaults, `tsconfigPath: "auto"`, or the JSON in MODPATH_REGISTER).
 */
export function register(options?: ResolverOptions): void;
