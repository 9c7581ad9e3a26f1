#!/usr/bin/env node
// Runs one DOS program under DOSBox-X (the WebAssembly build of the npm
// package "emulators"), headless in Node.js, and records what it left. Called
// by tests/dos/dosbox_x_run.sh, which has the options of dosbox_run.sh:
//
//   node run.js --work DIR --tools DIR [--drive L=DIR]... [--floppy L=IMAGE]...
//               [--start L:] [--keys FILE] [--printer FILE] [--cputype TYPE]
//               [--batch FILE] [--resident COMMAND] -- PROGRAM [ARGUMENTS]
//
// DIR/T becomes drive T: (a folder) with SCRDUMP.COM from the tools folder;
// SCRDUMP starts PROGRAM with the keys file as its standard input and writes
// DIR/T/SCREEN.TXT when it ends. --batch FILE runs that batch file (as
// T:\RUN.BAT) instead. Every --drive folder becomes a FAT image for the run
// (mtools: a 1.44M floppy for A: and B:, a 32M hard disk otherwise) and is
// filled back from the image, names, sizes and dates, afterwards; a --floppy
// image is used as it is and written back; --floppy given again for a letter
// adds the image to that drive's disks (imgmount L FIRST SECOND, the first
// in the drive, IMGSWAP L changes to the next). LPT1 (PRN) goes to --printer FILE
// (DIR/printer.txt by default). --cputype is DOSBox-X's cputype setting
// (auto, 8086, 286_prefetch, ...). --resident runs a DOS command (a resident
// program of the tests) just before SCRDUMP.
//
// What this emulator needs taken care of:
//  - its DOS clock starts at a date of its own (1998 has been seen): a small
//    program sets the host's date and the TIME command its time first;
//  - EXIT does not stop it: the batch writes T:\DONE.TXT last, and the run
//    ends when that file appears (or after DOSBOX_TIMEOUT seconds);
//  - an image's last sectors written reach the image only with a later
//    access: every BIOS disk is read once more before DONE.TXT;
//  - now and then the WebAssembly module dies early ("unreachable"): that
//    ends this script with exit code 3 and changes nothing on the host, so
//    that the caller can run it again.
// Exit codes: 0 done, 1 failed or timed out, 2 bad options, 3 the emulator
// died before the run was done.
"use strict";
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");

function usage(message) {
  process.stderr.write("dosbox-x run.js: " + message + "\n");
  process.exit(2);
}

const opts = { drives: [], floppies: [], start: "", keys: "", work: "", tools: "",
  printer: "", cputype: "auto", batch: "", resident: "" };
const argv = process.argv.slice(2);
let program = [];
for (let i = 0; i < argv.length; i++) {
  const a = argv[i];
  const next = () => { if (i + 1 >= argv.length) usage(a + " needs a value"); return argv[++i]; };
  if (a === "--work") opts.work = next();
  else if (a === "--tools") opts.tools = next();
  else if (a === "--drive") opts.drives.push(next());
  else if (a === "--floppy") opts.floppies.push(next());
  else if (a === "--start") opts.start = next();
  else if (a === "--keys") opts.keys = next();
  else if (a === "--printer") opts.printer = next();
  else if (a === "--cputype") opts.cputype = next();
  else if (a === "--batch") opts.batch = next();
  else if (a === "--resident") opts.resident = next();
  else if (a === "--") { program = argv.slice(i + 1); break; }
  else usage("unknown option " + a);
}
if (!opts.work) usage("no --work");
if (!opts.batch && program.length === 0) usage("no program");
if (!opts.batch && !opts.tools) usage("no --tools");
if (!/^[A-Za-z0-9_]+$/.test(opts.cputype)) usage("bad --cputype " + opts.cputype);
// Without a printer file DOSBox-X has no PRN device, and opening PRN would
// make a file of that name.
if (!opts.printer) opts.printer = path.join(opts.work, "printer.txt");

// Where the emulator's file system (in memory) keeps each drive.
const HOME = "/home/web_user";
const memDir = (letter) => `${HOME}/drv${letter.toUpperCase()}`;

const work = path.resolve(opts.work);
const tdir = path.join(work, "T");
fs.mkdirSync(tdir, { recursive: true });
for (const name of ["SCREEN.TXT", "DONE.TXT"]) fs.rmSync(path.join(tdir, name), { force: true });
if (opts.tools) fs.copyFileSync(path.join(opts.tools, "SCRDUMP.COM"), path.join(tdir, "SCRDUMP.COM"));
if (opts.keys) fs.copyFileSync(opts.keys, path.join(tdir, "KEYS.TXT"));
else fs.writeFileSync(path.join(tdir, "KEYS.TXT"), "");
if (opts.batch) fs.copyFileSync(opts.batch, path.join(tdir, "RUN.BAT"));

function driveOption(option, what) {
  if (option.indexOf("=") !== 1 || !/[A-Za-z]/.test(option[0])) usage("bad " + what + " " + option);
  return [option[0].toUpperCase(), path.resolve(option.slice(2))];
}
const folderDrives = opts.drives.map((s) => driveOption(s, "--drive"));
// [letter, host image, type, where the emulator keeps it]; a letter's second
// image and later ones go into its list of disks.
const imageDrives = [];
const moreDisks = [];
for (const given of opts.floppies) {
  const [letter, image] = driveOption(given, "--floppy");
  const disks = imageDrives.filter((d) => d[0] === letter).length +
    moreDisks.filter((d) => d[0] === letter).length;
  if (disks === 0) imageDrives.push([letter, image, "floppy", `${memDir(letter)}.img`]);
  else moreDisks.push([letter, image, "floppy", `${memDir(letter)}-${disks + 1}.img`]);
}

// Folder drives as FAT images made with mtools, filled back afterwards.
const MTOOLS_ENV = Object.assign({}, process.env, { MTOOLS_NO_VFAT: "1", MTOOLS_SKIP_CHECK: "1" });
const HARD_DISK = { cylinders: 65, heads: 16, sectors: 63 };
const PARTITION_OFFSET = HARD_DISK.sectors * 512;
const isFloppyLetter = (letter) => letter === "A" || letter === "B";
function mtoolsImage(letter, image) {
  return isFloppyLetter(letter) ? image : `${image}@@${PARTITION_OFFSET}`;
}
function makeImage(letter, folder, image) {
  if (isFloppyLetter(letter)) {
    fs.rmSync(image, { force: true });
    execFileSync("mformat", ["-C", "-f", "1440", "-i", image, "::"], { env: MTOOLS_ENV });
  } else {
    // One active FAT16 partition from sector 63 to the end.
    const { cylinders, heads, sectors } = HARD_DISK;
    const total = cylinders * heads * sectors;
    const disk = Buffer.alloc(total * 512);
    const entry = 446;
    const count = total - sectors;
    disk[entry] = 0x80;
    disk[entry + 1] = 1;
    disk[entry + 2] = 1;
    disk[entry + 4] = 0x04;
    disk[entry + 5] = heads - 1;
    disk[entry + 6] = sectors | (((cylinders - 1) >> 8) << 6);
    disk[entry + 7] = (cylinders - 1) & 0xff;
    disk.writeUInt32LE(sectors, entry + 8);
    disk.writeUInt32LE(count, entry + 12);
    disk[510] = 0x55;
    disk[511] = 0xaa;
    fs.writeFileSync(image, disk);
    execFileSync("mformat", ["-i", mtoolsImage(letter, image), "-T", String(count), "-h",
      String(heads), "-s", String(sectors), "-H", String(sectors), "-M", "512", "::"],
      { env: MTOOLS_ENV });
  }
  const names = fs.readdirSync(folder).map((name) => path.join(folder, name));
  if (names.length) {
    execFileSync("mcopy", ["-s", "-m", "-n", "-Q", "-i", mtoolsImage(letter, image), ...names, "::/"],
      { env: MTOOLS_ENV });
  }
}
function fillFolderFromImage(letter, image, folder) {
  const staging = folder + ".from-image";
  fs.rmSync(staging, { recursive: true, force: true });
  fs.mkdirSync(staging);
  try {
    execFileSync("mcopy", ["-s", "-m", "-n", "-i", mtoolsImage(letter, image), "::/*", staging + "/"],
      { env: MTOOLS_ENV, stdio: "pipe" });
  } catch (e) { /* an empty disk: "not found" */ }
  for (const old of fs.readdirSync(folder)) fs.rmSync(path.join(folder, old), { recursive: true, force: true });
  for (const name of fs.readdirSync(staging)) fs.renameSync(path.join(staging, name), path.join(folder, name));
  fs.rmSync(staging, { recursive: true, force: true });
}
const madeImages = [];  // [letter, folder, image]
for (const [letter, folder] of folderDrives) {
  const image = path.join(work, `${letter}.fat.img`);
  makeImage(letter, folder, image);
  madeImages.push([letter, folder, image]);
  imageDrives.push([letter, image, isFloppyLetter(letter) ? "floppy" : "hdd", `${memDir(letter)}.img`]);
}

let start = opts.start;
if (!start) start = (imageDrives[0] || ["T"])[0] + ":";

const now = new Date();
const two = (n) => String(n).padStart(2, "0");
// SETCLK.COM: INT 21h 2Bh with the host's date, then exit.
const year = now.getFullYear();
fs.writeFileSync(path.join(tdir, "SETCLK.COM"), Buffer.from([
  0xB9, year & 0xff, year >> 8,                 // mov cx, year
  0xBA, now.getDate(), now.getMonth() + 1,      // mov dx, month:day
  0xB4, 0x2B, 0xCD, 0x21,                       // set date
  0xB4, 0x4C, 0xCD, 0x21]));                    // exit
// RDSECT.COM: reads the first sector of BIOS disks 00h, 01h, 80h and 81h
// (INT 13h), so that every image sees one more access.
fs.writeFileSync(path.join(tdir, "RDSECT.COM"), Buffer.from(
  "be2001ac3cff741388c256b80102b90100b600bb2501cd135eebe8b8004ccd2100018081ff", "hex"));
const lines = ["@echo off", `mount T ${memDir("T")}`];
for (const [letter, , type, mem] of imageDrives) {
  const others = moreDisks.filter((d) => d[0] === letter).map((d) => d[3]);
  lines.push(`imgmount ${letter} ${[mem, ...others].join(" ")} -t ${type}`);
}
lines.push("T:\\SETCLK.COM", `time ${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`);
lines.push("cls", start);
if (opts.resident) lines.push(opts.resident);
if (opts.batch) lines.push("call T:\\RUN.BAT");
else lines.push(`T:\\SCRDUMP.COM T:\\SCREEN.TXT ${program.join(" ")} < T:\\KEYS.TXT`);
lines.push("T:\\RDSECT.COM", "echo done>T:\\DONE.TXT");

const conf = `[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
core=normal
cputype=${opts.cputype}
cycles=max
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[dos]
xms=true
ems=true
umb=true
keyboardlayout=auto
[serial]
serial1=disabled
serial2=disabled
[parallel]
parallel1=file file:${memDir("T")}/PRN.OUT timeout:0
[autoexec]
${lines.join("\n")}
`;
fs.writeFileSync(path.join(work, "dosbox-x.conf"), conf);

// Host folder into the emulator's memory, times kept.
function copyIn(FS, host, mem) {
  FS.mkdirTree(mem);
  for (const name of fs.readdirSync(host)) {
    const h = path.join(host, name), m = mem + "/" + name;
    const status = fs.statSync(h);
    if (status.isDirectory()) copyIn(FS, h, m);
    else FS.writeFile(m, new Uint8Array(fs.readFileSync(h)));
    FS.utime(m, status.atimeMs, status.mtimeMs);
  }
}

// The emulator's memory back into a host folder, which ends up holding the same.
function copyOut(FS, mem, host) {
  fs.mkdirSync(host, { recursive: true });
  const names = FS.readdir(mem).filter((n) => n !== "." && n !== "..");
  for (const old of fs.readdirSync(host)) {
    if (!names.includes(old)) fs.rmSync(path.join(host, old), { recursive: true, force: true });
  }
  for (const name of names) {
    const m = mem + "/" + name, h = path.join(host, name);
    const status = FS.stat(m);
    if (FS.isDir(status.mode)) {
      if (fs.existsSync(h) && !fs.statSync(h).isDirectory()) fs.rmSync(h, { force: true });
      copyOut(FS, m, h);
    } else {
      if (fs.existsSync(h) && fs.statSync(h).isDirectory()) fs.rmSync(h, { recursive: true, force: true });
      fs.writeFileSync(h, FS.readFile(m));
    }
    const when = new Date(status.mtime);
    fs.utimesSync(h, when, when);
  }
}

let finished = false;
process.on("uncaughtException", (error) => {
  if (!finished) {
    process.stderr.write("dosbox-x run.js: the emulator died: " + String(error).slice(0, 200) + "\n");
    process.exit(3);
  }
  process.stderr.write("dosbox-x run.js: after the run: " + String(error).slice(0, 200) + "\n");
});

const distDir = path.dirname(require.resolve("emulators/package.json")) + "/dist/";

(async () => {
  const t0 = Date.now();
  require("emulators");
  const em = globalThis.emulators;
  em.pathPrefix = distDir;
  const modules = await em.wasmModules();
  const wasm = await modules.dosboxx();
  let FS = null;
  // The drives are filled just before DOSBox-X starts (its "wc-run"
  // message), so that the autoexec's mounts see the files with their times.
  const original = wasm.instantiate.bind(wasm);
  wasm.instantiate = async (module) => {
    await original(module);
    const callMain = module.callMain.bind(module);
    module.callMain = (args) => {
      const result = callMain(args);
      const handler = module.messageHandler;
      module.messageHandler = (event) => {
        if (event && event.data && event.data.name === "wc-run") {
          FS = module.FS;
          copyIn(FS, tdir, memDir("T"));
          for (const [, host, , mem] of imageDrives.concat(moreDisks)) {
            FS.writeFile(mem, new Uint8Array(fs.readFileSync(host)));
          }
        }
        handler(event);
      };
      return result;
    };
  };
  const ci = await em.dosboxXNode([conf]);
  const log = [];
  ci.events().onStdout((s) => log.push(s));
  ci.events().onMessage((type, ...args) => log.push(`[${type}] ${args.join(" ")}\n`));
  const limit = 1000 * Number(process.env.DOSBOX_TIMEOUT || 60);
  while (Date.now() - t0 < limit) {
    await new Promise((r) => setTimeout(r, 50));
    try { FS.stat(memDir("T") + "/DONE.TXT"); finished = true; break; } catch (e) { /* not yet */ }
  }
  const ran = Date.now() - t0;
  if (finished) {
    copyOut(FS, memDir("T"), tdir);
    for (const [, host, , mem] of imageDrives.concat(moreDisks)) fs.writeFileSync(host, FS.readFile(mem));
    for (const [letter, folder, image] of madeImages) fillFolderFromImage(letter, image, folder);
    let printed = new Uint8Array(0);
    try { printed = FS.readFile(memDir("T") + "/PRN.OUT"); } catch (e) { /* nothing printed */ }
    fs.writeFileSync(opts.printer, printed);
    fs.rmSync(path.join(tdir, "PRN.OUT"), { force: true });
  }
  fs.writeFileSync(path.join(work, "dosbox-x.log"), log.join(""));
  try { await Promise.race([ci.exit(), new Promise((r) => setTimeout(r, 2000))]); } catch (e) { /* ignore */ }
  if (!finished) {
    process.stderr.write(`dosbox-x run.js: timed out after ${ran} ms\n` + log.join(""));
    process.exit(1);
  }
  if (!opts.batch && !fs.existsSync(path.join(tdir, "SCREEN.TXT"))) {
    process.stderr.write("dosbox-x run.js: the program left no screen record\n" + log.join(""));
    process.exit(1);
  }
  process.exit(0);
})().catch((e) => {
  process.stderr.write("dosbox-x run.js: " + (e && e.stack || e) + "\n");
  process.exit(finished ? 1 : 3);
});
