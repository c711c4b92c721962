// Types of the `import` entry: the same declarations as the CommonJS one.
import * as modpath from './index.js';

export * from './index.js';
export default modpath;
