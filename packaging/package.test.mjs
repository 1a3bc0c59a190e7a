// The Debian package as a player gets it: CPack makes it from the install
// rules of the build in build/ (or $HOLVANE_BUILD_DIR), lintian and
// desktop-file-validate check it, dpkg installs and removes it in a throw-away
// root against this machine's own package database, and the program unpacked
// from it, started the way its menu entry starts it, brings its page up
// against the HTTPS stand-in under an X server of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from '../e2e/lib/app.mjs';
import { startXvfb } from '../e2e/lib/x11.mjs';
import { startStandin } from '../e2e/standin/server.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = process.env.HOLVANE_BUILD_DIR ? path.resolve(process.env.HOLVANE_BUILD_DIR) : path.join(repo, 'build');
const APP_ID = 'com.holvane.app';

/** Runs a command to its end; answers {status, stdout, stderr}. */
function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  if (r.error) throw r.error;
  return r;
}
/** Like run, but throws with the command's output unless it succeeded. */
function must(cmd, args, options = {}) {
  const r = run(cmd, args, options);
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.status}):\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

let work;
let deb;
let unpacked;
let projectVersion;

before(() => {
  const cache = readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  projectVersion = /^CMAKE_PROJECT_VERSION:STATIC=(.*)$/m.exec(cache)?.[1];
  assert.ok(projectVersion, 'the build knows the project version');
  work = mkdtempSync(path.join(tmpdir(), 'holvane-package-'));
  must('cpack', ['--config', path.join(buildDir, 'CPackConfig.cmake'), '-G', 'DEB', '-B', work]);
  const debs = readdirSync(work).filter((f) => f.endsWith('.deb'));
  assert.equal(debs.length, 1, `one package made: ${debs}`);
  deb = path.join(work, debs[0]);
  unpacked = path.join(work, 'root');
  must('dpkg-deb', ['-x', deb, unpacked]);
});

after(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

const field = (name) => must('dpkg-deb', ['-f', deb, name]).trim();
const packageNames = (list) =>
  list
    .split(',')
    .flatMap((alt) => alt.split('|'))
    .map((p) => p.trim().replace(/\s*\(.*\)$/, '').replace(/:.*$/, ''))
    .filter(Boolean);

/** The Debian package that holds a shared library the loader finds by its soname. */
function ownerOf(soname) {
  const line = must('ldconfig', ['-p'])
    .split('\n')
    .find((l) => l.trim().startsWith(`${soname} `) && l.includes('x86-64'));
  assert.ok(line, `the loader knows ${soname}`);
  const found = line.slice(line.indexOf('=> ') + 3).trim();
  // With a merged /usr the package may have shipped the file under either path.
  const dir = path.dirname(found).replace(/^\/usr/, '');
  for (const candidate of [path.join('/usr', dir, soname), path.join(dir, soname)]) {
    const r = run('dpkg-query', ['-S', candidate]);
    if (r.status === 0) return r.stdout.split(':')[0].trim();
  }
  assert.fail(`no installed package holds ${found}`);
}

test('the control fields name the program and depend on exactly the packages of the libraries it links or opens', () => {
  for (const [name, expected] of [
    ['Package', 'holvane'],
    ['Version', projectVersion],
    ['Architecture', 'amd64'],
    ['Section', 'utils'],
    ['Recommends', 'ca-certificates'],
  ]) {
    assert.equal(field(name), expected, name);
  }
  assert.match(field('Description'), /^Price diary and trade-route helper overlay for Star Citizen, with UEX data\n \S/);

  const needed = [...must('objdump', ['-p', path.join(unpacked, 'usr/bin/holvane')]).matchAll(/^\s*NEEDED\s+(\S+)$/gm)].map((m) => m[1]);
  assert.ok(needed.includes('libwebkit2gtk-4.1.so.0'), `the program links WebKitGTK: ${needed}`);
  assert.ok(!needed.includes('libcurl.so.4'), 'libcurl is opened at the first request, not linked');
  // libcurl, opened by its soname at the first request.
  const owners = [...new Set([...needed, 'libcurl.so.4'].map(ownerOf))].sort();
  const depends = field('Depends');
  assert.deepEqual([...new Set(packageNames(depends))].sort(), owners, `Depends: ${depends}`);
  // dpkg-shlibdeps writes the lowest version each library needs.
  assert.match(depends, /libc6 \(>= [\d.]+\)/);
});

test('the package holds the program, its menu entry, its icons and its documents, with Debian modes', () => {
  const listing = must('dpkg-deb', ['-c', deb])
    .split('\n')
    .filter(Boolean)
    .map((l) => {
      const [mode, owner, , , , ...rest] = l.split(/\s+/);
      return { mode, owner, name: rest.join(' ').replace(/^\.\//, '') };
    });
  for (const entry of listing) assert.equal(entry.owner, 'root/root', entry.name);
  const files = listing.filter((e) => !e.mode.startsWith('d')).map((e) => [e.name, e.mode]);
  assert.deepEqual(files.sort(), [
    ['usr/bin/holvane', '-rwxr-xr-x'],
    [`usr/share/applications/${APP_ID}.desktop`, '-rw-r--r--'],
    ['usr/share/doc/holvane/changelog.gz', '-rw-r--r--'],
    ['usr/share/doc/holvane/copyright', '-rw-r--r--'],
    [`usr/share/icons/hicolor/128x128/apps/${APP_ID}.png`, '-rw-r--r--'],
    [`usr/share/icons/hicolor/32x32/apps/${APP_ID}.png`, '-rw-r--r--'],
    [`usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`, '-rw-r--r--'],
  ]);
  for (const dir of listing.filter((e) => e.mode.startsWith('d'))) assert.equal(dir.mode, 'drwxr-xr-x', dir.name);
  // The shipped program, stripped; not the end-to-end tests' automation build.
  const stripped = path.join(work, 'holvane.stripped');
  copyFileSync(path.join(buildDir, 'holvane'), stripped);
  must('strip', [stripped]);
  assert.ok(readFileSync(stripped).equals(readFileSync(path.join(unpacked, 'usr/bin/holvane'))), 'usr/bin/holvane is the built program, stripped');
  const changelog = must('sh', ['-c', `gzip -dc "${path.join(unpacked, 'usr/share/doc/holvane/changelog.gz')}"`]);
  assert.match(changelog.split('\n')[0], new RegExp(`^holvane \\(${projectVersion.replaceAll('.', '\\.')}\\) `), 'the change log starts with this version');
});

test('lintian reports no error', (t) => {
  const r = run('lintian', ['--fail-on', 'error', deb]);
  const tags = r.stdout.split('\n').filter((l) => /^[EWIPX]: /.test(l));
  for (const tag of tags) t.diagnostic(tag);
  assert.deepEqual(tags.filter((l) => l.startsWith('E: ')), []);
  assert.equal(r.status, 0, r.stdout + r.stderr);
});

test('the menu entry is valid and starts the installed program with the installed icon', () => {
  const file = path.join(unpacked, `usr/share/applications/${APP_ID}.desktop`);
  const v = run('desktop-file-validate', [file]);
  assert.equal(v.status, 0, v.stdout + v.stderr);
  const entry = desktopEntry(file);
  for (const [key, expected] of [
    ['Type', 'Application'],
    ['Name', 'Holvane'],
    ['Comment', field('Description').split('\n')[0]],
    ['Icon', APP_ID],
    ['Terminal', 'false'],
    ['Categories', 'Game;Utility;'],
  ]) {
    assert.equal(entry[key], expected, key);
  }
  assert.match(entry['Comment[ru]'], /^[А-Яа-яЁё]/, 'a Russian comment');
  const program = path.join(unpacked, 'usr/bin', entry.Exec.split(' ')[0]);
  assert.ok(statSync(program).mode & 0o111, `${program} is executable`);
  for (const size of ['32x32', '128x128']) {
    assert.ok(existsSync(path.join(unpacked, `usr/share/icons/hicolor/${size}/apps/${entry.Icon}.png`)), size);
  }
});

test('the theme icons have their sizes, and the scalable one draws the same picture', () => {
  const svg = path.join(unpacked, `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`);
  for (const size of [32, 128]) {
    const png = readPam(path.join(unpacked, `usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`));
    assert.deepEqual([png.width, png.height], [size, size]);
    const drawn = pam(run('sh', ['-c', `rsvg-convert -w ${size} -h ${size} "${svg}" | pngtopam -alphapam`], { encoding: 'buffer' }).stdout);
    // The PNGs are drawn without smoothing, the SVG with it: the two may differ
    // only on the pixels where the PNG changes colour.
    const off = [];
    for (let y = 0; y < size; y++) {
      for (let x = 0; x < size; x++) {
        if (png.distance(drawn, x, y) > 64 && !png.onEdge(x, y)) off.push([x, y]);
      }
    }
    assert.deepEqual(off, [], `${size} px: pixels away from an edge that differ`);
  }
});

test('dpkg installs the package against this machine\'s packages and removes it without a trace', () => {
  const root = path.join(work, 'dpkg-root');
  const admin = path.join(root, 'var/lib/dpkg');
  mkdirSync(path.join(admin, 'info'), { recursive: true });
  mkdirSync(path.join(admin, 'updates'));
  // The machine's own package database: the dependencies must be met by what
  // Debian installed here, with nothing forced.
  copyFileSync('/var/lib/dpkg/status', path.join(admin, 'status'));
  writeFileSync(path.join(admin, 'available'), '');
  const dpkg = (...args) => {
    // --force-not-root: the throw-away root is the caller's own, root or not.
    const r = run('dpkg', [`--root=${root}`, '--force-not-root', ...args]);
    // The copied database has no file lists; dpkg says so for every package.
    const stderr = r.stderr.split('\n').filter((l) => !/files list file for package .* missing/.test(l)).join('\n');
    assert.equal(r.status, 0, `dpkg ${args.join(' ')}:\n${r.stdout}\n${stderr}`);
    return r.stdout;
  };
  dpkg('--install', deb);
  assert.match(dpkg('--status', 'holvane'), /^Status: install ok installed$/m);
  assert.ok(existsSync(path.join(root, `usr/share/applications/${APP_ID}.desktop`)));
  dpkg('--purge', 'holvane');
  const left = (dir) =>
    readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
      const p = path.join(dir, d.name);
      if (p === admin) return [];
      return d.isDirectory() ? [p, ...left(p)] : [p];
    });
  assert.deepEqual(left(root).filter((p) => !admin.startsWith(p)), []);
});

test('the installed program, started as its menu entry says, brings its page up against the price service', async () => {
  const entry = desktopEntry(path.join(unpacked, `usr/share/applications/${APP_ID}.desktop`));
  const [program, ...args] = entry.Exec.split(' ');
  const standin = await startStandin();
  const x = await startXvfb();
  const profile = path.join(work, 'profile');
  const runtime = path.join(profile, 'runtime');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    // The unpacked root's programs first, as an installed package's are on the PATH.
    PATH: `${path.join(unpacked, 'usr/bin')}:${process.env.PATH}`,
    DISPLAY: x.display,
    HOME: profile,
    XDG_CONFIG_HOME: path.join(profile, 'config'),
    XDG_DATA_HOME: path.join(profile, 'data'),
    XDG_CACHE_HOME: path.join(profile, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    HOLVANE_UEX_BASE: standin.url,
    HOLVANE_CA_FILE: standin.caFile,
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(program, args, { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  let spawnError = null;
  child.on('error', (e) => (spawnError = e));
  const logFile = path.join(env.XDG_DATA_HOME, APP_ID, 'logs', 'holvane.log');
  const logText = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
  try {
    assert.ok(child.pid, `${program} could not be started: ${spawnError}`);
    assert.equal(realpathSync(`/proc/${child.pid}/exe`), realpathSync(path.join(unpacked, 'usr/bin/holvane')), 'the unpacked program runs');
    // The page writes these through the shell once its own start has ended:
    // database opened, catalogue fetched from the stand-in and stored.
    await waitFor('the page to report its start', () => child.exitCode !== null || /\[app\] (ready|start failed)/.test(logText()), 120000, 100);
    assert.equal(child.exitCode, null, `the program is still running; its errors:\n${stderr}`);
    const log = logText();
    assert.match(log, /\[INFO\] \[app\] ready \{/, log);
    const start = log.split('\n').find((l) => l.includes('[app] start {'));
    assert.equal(JSON.parse(start.slice(start.indexOf('{'))).version, projectVersion);
    assert.ok(standin.requests().length > 0, 'the catalogue came from the stand-in');
    const terminals = must('sqlite3', [path.join(env.XDG_CONFIG_HOME, APP_ID, 'holvane.db'), 'SELECT count(*) FROM uex_terminal']);
    assert.ok(Number(terminals) > 0, 'terminals stored');
    // The strip is on the screen, under the window class the menu entry names.
    const windows = await waitFor('the shown strip', () => {
      const r = run('xdotool', ['search', '--onlyvisible', '--class', `^${entry.StartupWMClass}$`], { env });
      return r.status === 0 ? r.stdout.trim() : null;
    }, 30000, 100);
    assert.ok(windows.length > 0);
  } finally {
    if (child.pid && child.exitCode === null) {
      process.kill(-child.pid, 'SIGTERM');
      await Promise.race([once(child, 'exit'), new Promise((r) => setTimeout(r, 10000))]);
      if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid, 'SIGKILL');
    }
    await x.stop();
    await standin.close();
  }
});

/** The keys of a desktop entry's main group. */
function desktopEntry(file) {
  const entry = {};
  let group = null;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const g = /^\[(.*)\]$/.exec(line);
    if (g) group = g[1];
    else if (group === 'Desktop Entry' && /^[^#=]+=/.test(line)) {
      const i = line.indexOf('=');
      entry[line.slice(0, i).trim()] = line.slice(i + 1).trim();
    }
  }
  return entry;
}

const readPam = (file) => pam(must('pngtopam', ['-alphapam', file], { encoding: 'buffer' }));

/** An RGBA picture from netpbm's PAM text header and its bytes. */
function pam(buffer) {
  const end = buffer.indexOf('ENDHDR\n');
  const header = buffer.subarray(0, end).toString('latin1');
  const num = (k) => Number(new RegExp(`^${k} (\\d+)$`, 'm').exec(header)[1]);
  const width = num('WIDTH');
  const height = num('HEIGHT');
  assert.equal(num('DEPTH'), 4, 'RGBA');
  const data = buffer.subarray(end + 7);
  const at = (x, y) => data.subarray((y * width + x) * 4, (y * width + x) * 4 + 4);
  const same = (a, b) => a.every((v, i) => v === b[i]);
  return {
    width,
    height,
    /** The largest difference of one channel between this and another picture at a pixel. */
    distance: (other, x, y) => Math.max(...[...at(x, y)].map((v, i) => Math.abs(v - other.at(x, y)[i]))),
    at,
    onEdge: (x, y) =>
      [[1, 0], [-1, 0], [0, 1], [0, -1]].some(([dx, dy]) => {
        const nx = x + dx;
        const ny = y + dy;
        return nx >= 0 && ny >= 0 && nx < width && ny < height && !same(at(x, y), at(nx, ny));
      }),
  };
}
