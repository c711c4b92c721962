// Preloaded into Node.js for another CPU run under qemu-user (.ci/armhf.sh): with no binfmt
// handler on the machine, that Node.js cannot start itself again, so each spawn of
// process.execPath becomes a spawn of qemu running it, with the C library's root that this
// process was given in QEMU_LD_PREFIX (a child's environment may not have it; NODE_OPTIONS, where
// the child has it, carries this file into the child).
'use strict';
const childProcess = require('node:child_process');
const { ChildProcess } = require('node:child_process');

const qemu = process.env.MODPATH_QEMU;
const sysroot = process.env.QEMU_LD_PREFIX;
if (qemu) {
  const head = sysroot ? ['-L', sysroot, process.execPath] : [process.execPath];
  const ours = (file) => file === process.execPath || file === process.argv0;
  const spawnSync = childProcess.spawnSync;
  childProcess.spawnSync = function (file, args, options) {
    if (!ours(file)) return spawnSync.apply(this, arguments);
    if (!Array.isArray(args)) [args, options] = [[], args];
    return spawnSync.call(this, qemu, [...head, ...args], options);
  };
  // spawn, execFile and fork all end here, with the file first in args.
  const spawn = ChildProcess.prototype.spawn;
  ChildProcess.prototype.spawn = function (options) {
    if (options && ours(options.file)) {
      options = { ...options, file: qemu, args: [qemu, ...head, ...options.args.slice(1)] };
    }
    return spawn.call(this, options);
  };
}
