#!/usr/bin/env node
// What a 64-bit PE file (the Windows addon) imports: the modules of its import table, and the
// modules and functions of its delay-import descriptors; and whether that is the shape the
// Windows addon must have. scripts/dist.js and .ci/windows.sh check each Windows binary with it.
//
//   node scripts/pe-imports.js FILE    prints {"imports": [...], "delayImports": [...]} and exits
//                                      non-zero, saying why, when the shape is wrong
//
// GNU ld leaves the delay-import directory of the image empty, so where it is empty the sections
// are searched for descriptors: each found is checked through to the names of its functions.
'use strict';

const fs = require('node:fs');

const IMPORT_DIRECTORY = 1;
const DELAY_IMPORT_DIRECTORY = 13;
// The system DLLs the addon may need; the C++ runtime and winpthreads are linked in.
const SYSTEM_DLLS = ['kernel32.dll', 'msvcrt.dll'];
// The module the Node-API import library names (the headers package's list).
const NODE_MODULE = 'NODE.EXE';
const MODULE_NAME = /^[A-Za-z0-9_.-]+\.(?:dll|exe)$/i;
const FUNCTION_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

function parseError(message) {
  return new Error(`not a 64-bit PE file: ${message}`);
}

// The image's layout: the data directories and the sections, with an RVA-to-offset map.
function layout(buf) {
  if (buf.length < 64 || buf.readUInt16LE(0) !== 0x5a4d) throw parseError('no MZ header');
  const pe = buf.readUInt32LE(0x3c);
  if (pe + 24 > buf.length || buf.readUInt32BE(pe) !== 0x50450000) {
    throw parseError('no PE signature');
  }
  const sectionCount = buf.readUInt16LE(pe + 6);
  const optionalSize = buf.readUInt16LE(pe + 20);
  const optional = pe + 24;
  if (optional + 112 > buf.length || buf.readUInt16LE(optional) !== 0x20b) {
    throw parseError('no PE32+ optional header');
  }
  const directoryCount = Math.min(buf.readUInt32LE(optional + 108), (optionalSize - 112) / 8);
  const directory = (i) =>
    i < directoryCount
      ? {
          rva: buf.readUInt32LE(optional + 112 + i * 8),
          size: buf.readUInt32LE(optional + 116 + i * 8),
        }
      : { rva: 0, size: 0 };
  const table = optional + optionalSize;
  if (table + sectionCount * 40 > buf.length) throw parseError('the section table is cut short');
  const sections = [];
  for (let i = 0; i < sectionCount; i++) {
    const o = table + i * 40;
    const raw = Math.min(
      buf.readUInt32LE(o + 16),
      Math.max(0, buf.length - buf.readUInt32LE(o + 20)),
    );
    const [size, rva, offset] = [8, 12, 20].map((x) => buf.readUInt32LE(o + x));
    sections.push({ rva, end: rva + Math.max(size, raw), raw, offset });
  }
  // The file offset of `length` bytes at `rva`, or -1 where they are not all in one section.
  const offsetOf = (rva, length = 1) => {
    const s = sections.find((x) => rva >= x.rva && rva + length <= x.rva + x.raw);
    return s ? s.offset + rva - s.rva : -1;
  };
  return { directory, sections, offsetOf };
}

// The NUL-ended string at `rva` (at most 256 bytes), or null.
function stringAt(buf, image, rva) {
  const at = image.offsetOf(rva);
  if (at < 0) return null;
  const end = buf.indexOf(0, at);
  if (end < 0 || end - at > 256) return null;
  return buf.toString('latin1', at, end);
}

function importedModules(buf, image) {
  const { rva } = image.directory(IMPORT_DIRECTORY);
  const modules = [];
  for (let d = rva; rva !== 0; d += 20) {
    const at = image.offsetOf(d, 20);
    if (at < 0) throw parseError('the import table is cut short');
    if (buf.readUInt32LE(at + 12) === 0) break;
    const name = stringAt(buf, image, buf.readUInt32LE(at + 12));
    if (name === null) throw parseError('an import names no module');
    modules.push(name);
  }
  return modules;
}

// The delay-import descriptor at file offset `at`: its module and functions, or null when the
// bytes there are not one (RVA-based, as every linker of this century writes them).
function delayDescriptor(buf, image, at) {
  if (at + 32 > buf.length || buf.readUInt32LE(at) !== 1) return null;
  const module = stringAt(buf, image, buf.readUInt32LE(at + 4));
  if (module === null || !MODULE_NAME.test(module)) return null;
  const [hmod, iat, names] = [8, 12, 16].map((o) => buf.readUInt32LE(at + o));
  // The module's handle is written at run time, maybe into .bss, which has no bytes in the file.
  if (!image.sections.some((s) => hmod >= s.rva && hmod + 8 <= s.end)) return null;
  if (image.offsetOf(iat, 8) < 0) return null;
  const functions = [];
  for (let entry = names; ; entry += 8) {
    const o = image.offsetOf(entry, 8);
    if (o < 0 || image.offsetOf(iat + (entry - names), 8) < 0) return null;
    const value = buf.readBigUInt64LE(o);
    if (value === 0n) break;
    if (value >> 63n) {
      functions.push(`#${value & 0xffffn}`);
      continue;
    }
    const name = stringAt(buf, image, Number(value & 0x7fffffffn) + 2);
    if (name === null || !FUNCTION_NAME.test(name)) return null;
    functions.push(name);
  }
  return functions.length > 0 ? { module, functions } : null;
}

function delayImports(buf, image) {
  const { rva } = image.directory(DELAY_IMPORT_DIRECTORY);
  const found = [];
  if (rva !== 0) {
    for (let d = rva; ; d += 32) {
      const at = image.offsetOf(d, 32);
      if (at < 0) throw parseError('the delay-import table is cut short');
      if (buf.readUInt32LE(at + 4) === 0) break;
      const descriptor = delayDescriptor(buf, image, at);
      if (!descriptor) throw parseError('a delay-import descriptor is damaged');
      found.push(descriptor);
    }
    return found;
  }
  for (const s of image.sections) {
    for (let at = s.offset; at + 32 <= s.offset + s.raw; at += 4) {
      const descriptor = delayDescriptor(buf, image, at);
      if (descriptor) found.push(descriptor);
    }
  }
  return found;
}

function peImports(buf) {
  const image = layout(buf);
  return { imports: importedModules(buf, image), delayImports: delayImports(buf, image) };
}

// Why the imports are not the Windows addon's, or [] when they are: the system's DLLs alone in
// the import table, and the Node-API functions delay-loaded from NODE.EXE, which the addon's
// hook binds to whichever executable loads it. NODE.EXE in the import table would be looked up
// by name, and no host but one named node.exe (not Electron's) could load the addon.
function shapeProblems({ imports, delayImports: delayed }) {
  const problems = [];
  const node = imports.filter((m) => m.toUpperCase() === NODE_MODULE);
  if (node.length > 0) {
    problems.push(
      `imports ${node[0]} by name (only an executable of that name could load it; ` +
        'the Node-API functions must be delay-loaded)',
    );
  }
  const other = imports.filter(
    (m) => m.toUpperCase() !== NODE_MODULE && !SYSTEM_DLLS.includes(m.toLowerCase()),
  );
  if (other.length > 0)
    problems.push(`needs ${other.join(', ')} besides ${SYSTEM_DLLS.join(', ')}`);
  const modules = delayed.map((d) => d.module);
  if (modules.length !== 1 || modules[0].toUpperCase() !== NODE_MODULE) {
    problems.push(
      `delay-loads ${modules.length > 0 ? modules.join(', ') : 'nothing'}, not ${NODE_MODULE} alone`,
    );
  }
  const foreign = delayed.flatMap((d) => d.functions).filter((f) => !/^(?:napi|node_api)_/.test(f));
  if (foreign.length > 0) problems.push(`delay-loads ${foreign.join(', ')}, not Node-API`);
  return problems;
}

module.exports = { peImports, shapeProblems, NODE_MODULE };

if (require.main === module) {
  const file = process.argv[2];
  if (!file || process.argv.length > 3) {
    process.stderr.write('usage: node scripts/pe-imports.js FILE\n');
    process.exit(2);
  }
  let facts;
  try {
    facts = peImports(fs.readFileSync(file));
  } catch (err) {
    process.stderr.write(`${file}: ${err.message}\n`);
    process.exit(1);
  }
  process.stdout.write(`${JSON.stringify(facts)}\n`);
  const problems = shapeProblems(facts);
  if (problems.length > 0) {
    process.stderr.write(`${file}: ${problems.join('; ')}\n`);
    process.exit(1);
  }
}
