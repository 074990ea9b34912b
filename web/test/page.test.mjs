// The web page in headless Chromium, checked against wsatool: every frame of the samples both
// ways, the ways of opening files, the reports and messages, the keyboard and the address.
// VORN_WEB_SITE names the built page (default build/web), VORN_WSATOOL the native wsatool
// (default build/release/tools/wsatool/wsatool), VORN_WEB_OUT where the figures and the
// screenshot go (default build/web-test).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";
import { startServer } from "../serve.mjs";
import { readIndexedPng } from "./png.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const site = process.env.VORN_WEB_SITE || path.join(root, "build/web");
const wsatool = path.resolve(process.env.VORN_WSATOOL || path.join(root, "build/release/tools/wsatool/wsatool"));
const out = process.env.VORN_WEB_OUT || path.join(root, "build/web-test");
const samples = path.join(root, "samples");
const scratch = mkdtempSync(path.join(tmpdir(), "vorn-web-"));

// A PAK archive of `members` ([name, bytes] pairs): each entry its offset and its name ended by
// a NUL, the directory ended by an offset of 0, then the members' bytes.
function pak(members) {
  const directory = members.reduce((sum, [name]) => sum + 4 + name.length + 1, 4);
  const parts = [];
  let offset = directory;
  for (const [name, bytes] of members) {
    const entry = Buffer.alloc(4 + name.length + 1);
    entry.writeUInt32LE(offset, 0);
    entry.write(name, 4, "latin1");
    parts.push(entry);
    offset += bytes.length;
  }
  parts.push(Buffer.alloc(4), ...members.map(([, bytes]) => bytes));
  return Buffer.concat(parts);
}

// In the scratch folder, which the server shows as scratch/: game.pak with two animations, the
// palette beside one of them and a member that is none of these; and an archive without
// animations.
const gamePak = path.join(scratch, "game.pak");
writeFileSync(gamePak, pak([
  ["BALL.WSA", readFileSync(path.join(samples, "ball.wsa"))],
  ["WHEEL.WSA", readFileSync(path.join(samples, "wheel.wsa"))],
  ["WHEEL.PAL", readFileSync(path.join(samples, "wheel.pal"))],
  ["README.TXT", Buffer.from("not a picture\n")],
]));
// A MIX archive of `members` ([id, bytes] pairs): the count, the body's size, each entry its id,
// its offset in the body and its size, then the body. MIX archives store no names. The newer
// layout puts a flags word of 0 (no digest, not encrypted) before it.
function mix(members, newer = false) {
  const head = Buffer.alloc(6 + 12 * members.length);
  head.writeUInt16LE(members.length, 0);
  let offset = 0;
  members.forEach(([id, bytes], i) => {
    head.writeUInt32LE(id, 6 + 12 * i);
    head.writeUInt32LE(offset, 10 + 12 * i);
    head.writeUInt32LE(bytes.length, 14 + 12 * i);
    offset += bytes.length;
  });
  head.writeUInt32LE(offset, 2);
  return Buffer.concat([Buffer.alloc(newer ? 4 : 0), head, ...members.map(([, bytes]) => bytes)]);
}
const gameMembers = [
  [0x0000000a, readFileSync(path.join(samples, "wheel.pal"))],
  [0x0000000b, readFileSync(path.join(samples, "ball.wsa"))],
];
writeFileSync(path.join(scratch, "game.mix"), mix(gameMembers));
writeFileSync(path.join(scratch, "newer.mix"), mix(gameMembers, true));
writeFileSync(path.join(scratch, "palettes.pak"), pak([["WHEEL.PAL", readFileSync(path.join(samples, "wheel.pal"))]]));

// A stored CPS picture (method 0) of `pixels` (64000 indices, default all 7), with `palette`
// (768 bytes) or without one.
function cps(palette, pixels = Buffer.alloc(64000, 7)) {
  const header = Buffer.alloc(10);
  header.writeUInt16LE(10 + palette.length + 64000 - 2, 0);
  header.writeUInt32LE(64000, 4);
  header.writeUInt16LE(palette.length, 8);
  return Buffer.concat([header, palette, pixels]);
}
// A picture to draw wheel.wsa over, in wheel.pal's colours.
const underPixels = Buffer.from(Array.from({ length: 64000 }, (_, i) => (i % 320 + (i / 320 | 0)) % 200));
const underCps = path.join(scratch, "under.cps");
writeFileSync(underCps, cps(readFileSync(path.join(samples, "wheel.pal")), underPixels));

const sampleCases = [
  { name: "ball", file: "ball.wsa", palette: null },
  { name: "wheel", file: "wheel.wsa", palette: "wheel.pal" },
];

let server, browser, base;

before(async () => {
  server = await startServer({ "/": site, "/samples/": samples, "/scratch/": scratch }, 0);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await puppeteer.launch({
    executablePath: process.env.VORN_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
  mkdirSync(out, { recursive: true });
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// A page at `query`, once it has opened what the address names.
async function openPage(query = "") {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(base + query);
  await page.waitForSelector("html[data-ready]", { timeout: 10000 });
  page.errors = errors;
  return page;
}

const frameShown = (page) => page.evaluate(() => Number(document.documentElement.dataset.frame));
const messageOf = (page) => page.$eval("#message", (e) => e.textContent);
const reportOf = (page) => page.$eval("#report", (e) => e.textContent);

// The canvas's RGBA pixels.
async function canvasPixels(page) {
  const encoded = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, data: btoa(text) };
  });
  return { ...encoded, data: Buffer.from(encoded.data, "base64") };
}

// What the canvas must show at `scale`: the 320 x 200 screen in colour 0 of the frame's
// palette (or the picture `under`, 64000 indices, in its colours), with the exported frame at
// the animation's position.
function expectedScreen(png, x, y, scale, under = null) {
  const width = 320 * scale, height = 200 * scale;
  const rgba = Buffer.alloc(width * height * 4);
  for (let sy = 0; sy < height; sy++) {
    for (let sx = 0; sx < width; sx++) {
      const px = Math.floor(sx / scale) - x, py = Math.floor(sy / scale) - y;
      const inside = px >= 0 && py >= 0 && px < png.width && py < png.height;
      const outside = under ? under[Math.floor(sy / scale) * 320 + Math.floor(sx / scale)] : 0;
      const colour = png.palette[inside ? png.pixels[py * png.width + px] : outside];
      rgba.set([...colour, 255], (sy * width + sx) * 4);
    }
  }
  return rgba;
}

// The first differing pixel, for a readable failure.
function assertSamePixels(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: canvas size`);
  if (actual.equals(expected)) return;
  const i = actual.findIndex((v, k) => v !== expected[k]) >> 2;
  const width = Math.sqrt((actual.length / 4) * 1.6);
  assert.fail(`${what}: pixel (${i % width}, ${Math.floor(i / width)}) is ` +
    `${[...actual.subarray(i * 4, i * 4 + 4)]}, wsatool's is ${[...expected.subarray(i * 4, i * 4 + 4)]}`);
}

// wsatool's export of every frame (the loop frame included), and the file's position.
function exportFrames(sample) {
  const folder = mkdtempSync(path.join(scratch, sample.name + "-"));
  const args = ["export", path.join(samples, sample.file), "-o", path.join(folder, "f%03d.png"), "--loop-frame"];
  if (sample.palette) args.push("-p", path.join(samples, sample.palette));
  execFileSync(wsatool, args);
  const info = JSON.parse(execFileSync(wsatool, ["info", "--json", path.join(samples, sample.file)]))[0];
  const frames = readdirSync(folder).sort().map((f) => readIndexedPng(readFileSync(path.join(folder, f))));
  return { frames, x: info.x ?? 0, y: info.y ?? 0, loopFrame: info.loopFrame };
}

function sampleQuery(sample, extra) {
  return `?src=samples/${sample.file}` + (sample.palette ? `&pal=samples/${sample.palette}` : "") + extra;
}

const press = (page, key) => page.keyboard.press(key);

describe("every frame of the samples, as wsatool exports it", () => {
  for (const sample of sampleCases) {
    test(`${sample.file}: forward with the right arrow, back with the left`, async () => {
      const { frames, x, y, loopFrame } = exportFrames(sample);
      const page = await openPage(sampleQuery(sample, "&frame=0&scale=1"));
      if (loopFrame) await page.click("#loopframe");
      const check = async (frame) => {
        assert.equal(await frameShown(page), frame);
        assertSamePixels((await canvasPixels(page)).data, expectedScreen(frames[frame], x, y, 1),
          `${sample.file} frame ${frame}`);
      };
      await check(0);
      for (let frame = 1; frame < frames.length; frame++) {
        await press(page, "ArrowRight");
        await check(frame);
      }
      for (let frame = frames.length - 2; frame >= 0; frame--) {
        await press(page, "ArrowLeft");
        await check(frame);
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test("scale 3 from the address: each pixel a crisp 3 x 3 block", async () => {
    const sample = sampleCases[1];
    const { frames, x, y } = exportFrames(sample);
    const page = await openPage(sampleQuery(sample, "&frame=7&scale=3"));
    const canvas = await canvasPixels(page);
    assert.deepEqual([canvas.width, canvas.height], [960, 600]);
    assertSamePixels(canvas.data, expectedScreen(frames[7], x, y, 3), "wheel.wsa frame 7 at scale 3");
    await page.close();
  });
});

describe("what is drawn a changed rectangle at a time is the whole frame", () => {
  test("wheel.wsa stepped both ways at scale 4, then at scale 2 chosen, then in a palette picked after it", async () => {
    const vga = exportFrames({ name: "wheel-vga", file: "wheel.wsa", palette: null });
    const coloured = exportFrames(sampleCases[1]);
    const page = await openPage("?src=samples/wheel.wsa&frame=0&scale=4");
    const check = async (frames, frame, scale, what) => {
      assert.equal(await frameShown(page), frame);
      const canvas = await canvasPixels(page);
      assert.deepEqual([canvas.width, canvas.height], [320 * scale, 200 * scale]);
      assertSamePixels(canvas.data, expectedScreen(frames.frames[frame], frames.x, frames.y, scale),
        `wheel.wsa frame ${frame} at scale ${scale}, ${what}`);
    };
    await check(vga, 0, 4, "opened");
    for (const frame of [1, 2, 3]) {
      await press(page, "ArrowRight");
      await check(vga, frame, 4, "stepped forward");
    }
    await press(page, "ArrowLeft");
    await check(vga, 2, 4, "stepped back");
    await page.select("#scale", "2");
    await page.$eval("#scale", (e) => e.blur());
    await check(vga, 2, 2, "the scale chosen");
    await press(page, "ArrowRight");
    await check(vga, 3, 2, "stepped forward");
    const opened = await page.evaluate(() => Number(document.documentElement.dataset.opened));
    await (await page.$("#pick")).uploadFile(path.join(samples, "wheel.pal"));
    await page.waitForFunction((k) => document.documentElement.dataset.opened === String(k), {}, opened + 1);
    await check(coloured, 3, 2, "its palette picked");
    await press(page, "ArrowLeft");
    await check(coloured, 2, 2, "stepped back in its palette");
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe("the address, and what the page says of it", () => {
  const cases = [
    { query: "?src=samples/wheel.wsa&pal=samples/wheel.pal&frame=99&scale=1", frame: 29, width: 320,
      message: "frame=99: the frames are 0 to 29" },
    // What is no frame number shows the first frame, and says so.
    ...["abc", "-1", "1.5", ""].map((text) => ({
      query: `?src=samples/wheel.wsa&pal=samples/wheel.pal&frame=${text}&scale=1`, frame: 0, width: 320,
      message: `frame=${text}: the frames are 0 to 29` })),
    { query: "?src=samples/wheel.wsa&pal=samples/wheel.pal&frame=4&scale=7", frame: 4, width: 640,
      message: "scale=7: the scale is 1, 2, 3 or 4" },
    { query: "?src=samples/wheel.wsa&frame=2&scale=3", frame: 2, width: 960,
      message: "wheel.wsa: warning: it has no palette and no palette file was given; showing the VGA default palette" },
    { query: "?src=samples/missing.wsa", frame: -1, width: 640,
      message: "samples/missing.wsa: cannot be read: 404 Not Found" },
    // A file that cannot be read does not keep the other from opening.
    { query: "?src=samples/ball.wsa&pal=samples/missing.pal&frame=2&scale=1", frame: 2, width: 320,
      message: "samples/missing.pal: cannot be read: 404 Not Found" },
    { query: "?src=http://127.0.0.1:1/x.wsa", frame: -1, width: 640,
      message: "http://127.0.0.1:1/x.wsa: cannot be read: Failed to fetch" },
    // Refused by the length the server tells, before it is read: reading it first took the
    // page a minute and a gigabyte.
    { query: "?src=scratch/huge.wsa", frame: -1, width: 640,
      message: "scratch/huge.wsa: cannot be read: it is larger than 402653184 bytes, the most the page can hold" },
  ];
  before(() => {
    const huge = path.join(scratch, "huge.wsa");
    writeFileSync(huge, "");
    truncateSync(huge, 402653185); // sparse: nothing is written
  });
  for (const c of cases) {
    test(`${c.query}: ${c.message}`, async () => {
      const page = await openPage(c.query);
      assert.equal(await messageOf(page), c.message);
      assert.equal(await frameShown(page), c.frame);
      assert.equal(await page.$eval("#screen", (e) => e.width), c.width);
      await page.close();
    });
  }
});

describe("the header report", () => {
  const damaged = path.join(scratch, "damaged-wheel.wsa");
  before(() => {
    // Frame 1's data starts with a fill of 65535 bytes, more than a frame can expand to: the
    // file still plays, frame 1 damaged.
    const wheel = Buffer.from(readFileSync(path.join(samples, "wheel.wsa")));
    const frame1 = wheel.readUInt32LE(12 + 4);
    wheel.set([0xfe, 0xff, 0xff, 0x00], frame1);
    writeFileSync(damaged, wheel);
  });
  for (const [name, query, file] of [
    ["an intact file", "?src=samples/wheel.wsa&frame=0", path.join(samples, "wheel.wsa")],
    ["a file with a damaged frame", "?src=scratch/damaged-wheel.wsa&frame=0", damaged],
  ]) {
    test(`${name}: wsatool info's text and the viewer's header lines`, async () => {
      const page = await openPage(query);
      const report = await reportOf(page);
      const info = spawnSync(wsatool, ["info", path.basename(file)], { cwd: path.dirname(file), encoding: "utf8" });
      assert.ok(report.startsWith(info.stdout), `${report}\n----\n${info.stdout}`);
      assert.match(report, /NumFrames = 30\n  Width = 160\n  Height = 100\n  Xpos = 80\n/);
      await page.close();
    });
  }
});

describe("a file that is not a valid WSA file", () => {
  const ball = readFileSync(path.join(samples, "ball.wsa"));
  const badPak = Buffer.from(readFileSync(gamePak));
  badPak.writeUInt32LE(0x7fffffff, 0); // the first member begins far past the end
  const cases = [
    { name: "empty.wsa", bytes: Buffer.alloc(0) },
    { name: "header-only.wsa", bytes: ball.subarray(0, 14) },
    { name: "table-cut.wsa", bytes: ball.subarray(0, 40) },
    // Named as an archive or a picture, broken bytes get that reader's reason.
    { name: "broken.pak", bytes: badPak },
    { name: "broken.cps", bytes: Buffer.from([8, 0, 9, 0, 0, 0xfa, 0, 0, 0, 0, 0x80]) },
  ];
  for (const c of cases) {
    test(`${c.name}: the page says what wsatool says`, async () => {
      writeFileSync(path.join(scratch, c.name), c.bytes);
      const page = await openPage(`?src=scratch/${c.name}`);
      const tool = spawnSync(wsatool, ["info", c.name], { cwd: scratch, encoding: "utf8" });
      const problem = tool.stdout.match(/problem {4}(.*)/)[1];
      assert.equal(await messageOf(page), `${c.name}: ${problem}`);
      assert.equal(await page.$eval("#message", (e) => e.className), "error");
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test("wheel.wsa cut short in its header, its table and its frames: wsatool's reason each time", async () => {
    const wheel = readFileSync(path.join(samples, "wheel.wsa"));
    const lengths = [];
    for (let n = 0; n <= 140; n += 3) lengths.push(n);
    for (let n = 200; n < wheel.length; n += 2900) lengths.push(n);
    const page = await openPage("?scale=1");
    const input = await page.$("#pick");
    const folder = mkdtempSync(path.join(scratch, "cuts-"));
    for (const [i, n] of lengths.entries()) {
      const name = `wheel-${n}.wsa`;
      writeFileSync(path.join(folder, name), wheel.subarray(0, n));
      await input.uploadFile(path.join(folder, name));
      await page.waitForFunction((k) => document.documentElement.dataset.opened === String(k), {}, i + 1);
      const info = spawnSync(wsatool, ["info", name], { cwd: folder, encoding: "utf8" });
      const problem = info.stdout.match(/problem {4}(.*)/);
      if (problem) {
        assert.equal(await messageOf(page), `${name}: ${problem[1]}`);
      } else {
        assert.ok((await reportOf(page)).startsWith(info.stdout), `${name}: ${await reportOf(page)}`);
      }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("an invalid file dropped after a good one leaves the good one playing", async () => {
    const page = await openPage("?src=samples/wheel.wsa&pal=samples/wheel.pal&frame=3");
    const input = await page.$("#pick");
    await input.uploadFile(path.join(scratch, "table-cut.wsa"));
    await page.waitForFunction(() => document.getElementById("message").textContent !== "");
    assert.match(await messageOf(page), /^table-cut\.wsa: not a valid WSA file: /);
    assert.match(await reportOf(page), /^wheel\.wsa: ok/);
    await page.close();
  });
});

describe("opening files", () => {
  // Frame 0 of wheel.wsa in the colours of `palette`, as wsatool exports it.
  function wheelFrame0(palette) {
    const file = path.join(scratch, `wheel0-${palette}.png`);
    execFileSync(wsatool, ["export", path.join(samples, "wheel.wsa"), "-p", path.join(samples, palette),
      "--range", "0:0", "-o", file.replace(".png", "-%d.png")]);
    return readIndexedPng(readFileSync(file.replace(".png", "-0.png")));
  }

  test("picking an animation and its compressed palette file at once", async () => {
    const page = await openPage("?scale=1");
    const input = await page.$("#pick");
    await input.uploadFile(path.join(samples, "wheel.wsa"), path.join(samples, "wheel-compressed.pal"));
    await page.waitForFunction(() => document.documentElement.dataset.frame !== "-1");
    await press(page, "Home"); // stops the playback at frame 0
    assert.equal(await frameShown(page), 0);
    assertSamePixels((await canvasPixels(page)).data, expectedScreen(wheelFrame0("wheel-compressed.pal"), 80, 50, 1),
      "picked wheel.wsa frame 0");
    assert.match(await reportOf(page), /Colours: wheel-compressed\.pal/);
    await page.close();
  });

  test("dropping a palette file, then the animation, anywhere on the page", async () => {
    const page = await openPage("?scale=1");
    const client = await page.createCDPSession();
    const drop = async (file) => {
      for (const type of ["dragEnter", "dragOver", "drop"]) {
        await client.send("Input.dispatchDragEvent", {
          type, x: 100, y: 300, data: { items: [], files: [file], dragOperationsMask: 1 },
        });
      }
    };
    await drop(path.join(samples, "wheel.pal"));
    await page.waitForFunction(() => /Colours/.test(document.getElementById("report").textContent) ||
      document.getElementById("message").textContent !== "" || true);
    await drop(path.join(samples, "wheel.wsa"));
    await page.waitForFunction(() => document.documentElement.dataset.frame !== "-1");
    await press(page, "Home");
    assertSamePixels((await canvasPixels(page)).data, expectedScreen(wheelFrame0("wheel.pal"), 80, 50, 1),
      "dropped wheel.wsa frame 0");
    assert.match(await reportOf(page), /Colours: wheel\.pal/);
    await page.close();
  });

  for (const c of [
    { what: "with wheel.pal's colours gives them", file: "wheel-colours.cps", palette: true },
    { what: "without a palette is taken as a picture only, where wsatool's -p refuses it", file: "no-colours.cps", palette: false },
  ]) {
    test(`a CPS picture given as the palette ${c.what}`, async () => {
      const picture = path.join(scratch, c.file);
      writeFileSync(picture, cps(c.palette ? readFileSync(path.join(samples, "wheel.pal")) : Buffer.alloc(0)));
      const page = await openPage(`?src=samples/wheel.wsa&pal=scratch/${c.file}&frame=0&scale=1`);
      const target = path.join(scratch, `cps-${c.file}-%d.png`);
      const tool = spawnSync(wsatool, ["export", path.join(samples, "wheel.wsa"), "-p", picture, "--range", "0:0",
        "-o", target], { encoding: "utf8" });
      if (c.palette) {
        assert.equal(tool.status, 0, tool.stderr);
        const frame0 = readIndexedPng(readFileSync(target.replace("%d", "0")));
        assertSamePixels((await canvasPixels(page)).data, expectedScreen(frame0, 80, 50, 1), `wheel.wsa in ${c.file}`);
        assert.match(await reportOf(page), new RegExp(`Colours: ${c.file.replace(".", "\\.")}`));
      } else {
        assert.match(tool.stderr, /no-colours\.cps: is a CPS picture without a palette/);
        assert.match(await reportOf(page), /Colours: the VGA default/);
        assert.equal(await page.$eval("#overlabel", (e) => e.hidden), false, "offered to draw over");
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test("a CPS picture under the animation, as wsatool export --base draws it", async () => {
    const page = await openPage("?src=samples/wheel.wsa&pal=scratch/under.cps&frame=0&scale=1");
    assert.equal(await page.$eval("#picturename", (e) => e.textContent), "under.cps");
    await page.click("#over");
    assert.equal(await frameShown(page), 0);
    const target = path.join(scratch, "under-%d.png");
    execFileSync(wsatool, ["export", path.join(samples, "wheel.wsa"), "--base", underCps, "-p", underCps,
      "--range", "0:0", "-o", target]);
    const frame0 = readIndexedPng(readFileSync(target.replace("%d", "0")));
    assertSamePixels((await canvasPixels(page)).data, expectedScreen(frame0, 80, 50, 1, underPixels),
      "wheel.wsa over under.cps, frame 0");
    await page.click("#over");
    assert.equal(await frameShown(page), 0);
    execFileSync(wsatool, ["export", path.join(samples, "wheel.wsa"), "-p", underCps, "--range", "0:0",
      "-o", target.replace("under-", "plain-")]);
    const plain = readIndexedPng(readFileSync(target.replace("under-", "plain-").replace("%d", "0")));
    assertSamePixels((await canvasPixels(page)).data, expectedScreen(plain, 80, 50, 1),
      "wheel.wsa on colour 0 again");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("an animation of no frames after one that plays: the screen cleared, and said so", async () => {
    const page = await openPage("?src=samples/ball.wsa&frame=5&scale=1");
    writeFileSync(path.join(scratch, "no-frames.wsa"), Buffer.alloc(100));
    await (await page.$("#pick")).uploadFile(path.join(scratch, "no-frames.wsa"));
    await page.waitForFunction(() => document.getElementById("message").textContent.startsWith("no-frames"));
    assert.match(await messageOf(page), /^no-frames\.wsa: it has no frames$/m);
    assert.equal(await page.$eval("#frame", (e) => e.textContent), "no frames");
    const { data } = await canvasPixels(page);
    const black = Buffer.alloc(data.length, 0);
    for (let i = 3; i < black.length; i += 4) black[i] = 255;
    assertSamePixels(data, black, "screen after an animation of no frames");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("before any file the screen is colour 0 of the VGA palette, black", async () => {
    const page = await openPage("?scale=1");
    const { data } = await canvasPixels(page);
    const black = Buffer.alloc(data.length, 0);
    for (let i = 3; i < black.length; i += 4) black[i] = 255;
    assertSamePixels(data, black, "empty screen");
    await page.close();
  });
});

describe("the page's server", () => {
  test("a symbolic link is followed only where it stays inside the folder served", async () => {
    const outside = mkdtempSync(path.join(tmpdir(), "vorn-outside-"));
    writeFileSync(path.join(outside, "secret.txt"), "secret\n");
    writeFileSync(path.join(scratch, "inside.txt"), "inside\n");
    symlinkSync(path.join(outside, "secret.txt"), path.join(scratch, "out-link.txt"));
    symlinkSync(outside, path.join(scratch, "out-folder"));
    symlinkSync(path.join(scratch, "inside.txt"), path.join(scratch, "in-link.txt"));
    const status = async (name) => (await fetch(base + "scratch/" + name)).status;
    assert.equal(await status("out-link.txt"), 404);
    assert.equal(await status("out-folder/secret.txt"), 404);
    assert.equal(await status("in-link.txt"), 200);
    rmSync(outside, { recursive: true, force: true });
  });
});

describe("archives", () => {
  test("game.pak: its members listed, the first animation shown, another chosen with the palette beside it", async () => {
    const page = await openPage("?src=scratch/game.pak&frame=0&scale=1");
    const options = await page.$$eval("#members option", (list) => list.map((o) => o.textContent));
    assert.deepEqual(options, ["BALL.WSA (wsa)", "WHEEL.WSA (wsa)", "WHEEL.PAL (palette)", "README.TXT (other)"]);
    assert.match(await reportOf(page), /^game\.pak:BALL\.WSA: ok/);
    assert.equal(await frameShown(page), 0);

    const opened = await page.evaluate(() => Number(document.documentElement.dataset.opened));
    await page.select("#members", "1");
    await page.waitForFunction((k) => document.documentElement.dataset.opened === String(k), {}, opened + 1);
    await press(page, "Home");
    const file = path.join(scratch, "pak-wheel-%d.png");
    execFileSync(wsatool, ["export", `${gamePak}:WHEEL.WSA`, "-p", `${gamePak}:WHEEL.PAL`, "--range", "0:0", "-o", file]);
    const frame0 = readIndexedPng(readFileSync(file.replace("%d", "0")));
    assertSamePixels((await canvasPixels(page)).data, expectedScreen(frame0, 80, 50, 1), "WHEEL.WSA from game.pak, frame 0");
    const report = await reportOf(page);
    const info = spawnSync(wsatool, ["info", "game.pak:WHEEL.WSA"], { cwd: scratch, encoding: "utf8" });
    assert.ok(report.startsWith(info.stdout), `${report}\n----\n${info.stdout}`);
    assert.match(report, /Colours: game\.pak:WHEEL\.PAL/);
    assert.equal(await messageOf(page), "");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // In the newer layout the archive begins with zeros that also read as an empty animation.
  for (const name of ["game.mix", "newer.mix"]) {
    test(`${name}: members known by their ids, the animation among them shown as wsatool reads it`, async () => {
      const page = await openPage(`?src=scratch/${name}&frame=0&scale=1`);
      const options = await page.$$eval("#members option", (list) => list.map((o) => o.textContent));
      assert.deepEqual(options, ["#0000000A (palette)", "#0000000B (wsa)"]);
      const info = spawnSync(wsatool, ["info", `${name}:#0000000B`], { cwd: scratch, encoding: "utf8" });
      assert.equal(info.status, 0, info.stderr);
      assert.ok((await reportOf(page)).startsWith(info.stdout), `${await reportOf(page)}\n----\n${info.stdout}`);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test("an archive without animations gets wsatool's reason", async () => {
    const page = await openPage("?src=scratch/palettes.pak");
    const tool = spawnSync(wsatool, ["info", "palettes.pak"], { cwd: scratch, encoding: "utf8" });
    assert.equal(await messageOf(page), `palettes.pak: ${tool.stdout.match(/problem {4}(.*)/)[1]}`);
    assert.deepEqual(await page.$$eval("#members option", (list) => list.map((o) => o.textContent)),
      ["WHEEL.PAL (palette)"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe("opening again", () => {
  // Counts the page's openings, and waits for the next one.
  const openings = (page) => page.evaluate(() => Number(document.documentElement.dataset.opened || 0));
  const next = (page, n) => page.waitForFunction((k) => Number(document.documentElement.dataset.opened) === k, {}, n + 1);

  test("the same file picked again is opened again", async () => {
    const page = await openPage("?scale=1");
    const input = await page.$("#pick");
    for (let k = 0; k < 2; k++) {
      const n = await openings(page);
      await input.uploadFile(path.join(samples, "ball.wsa"));
      await next(page, n);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("a picture opened again under the animation keeps the frame shown", async () => {
    const page = await openPage("?src=samples/wheel.wsa&pal=scratch/under.cps&frame=5&scale=1");
    await page.click("#over");
    const before = await canvasPixels(page);
    const n = await openings(page);
    await (await page.$("#pick")).uploadFile(underCps);
    await next(page, n);
    assert.equal(await frameShown(page), 5);
    assert.ok((await canvasPixels(page)).data.equals(before.data), "the canvas changed");
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe("the keyboard", () => {
  test("a file of no frame but its loop frame: the loop frame, named as the only one", async () => {
    // One frame made into a file whose header counts none: the frame's data becomes the loop frame.
    const folder = mkdtempSync(path.join(scratch, "only-loop-"));
    execFileSync(wsatool, ["export", path.join(samples, "ball.wsa"), "--range", "0:0", "-o", path.join(folder, "f%d.png")]);
    const file = path.join(scratch, "only-loop.wsa");
    execFileSync(wsatool, ["make", "-o", file, path.join(folder, "f0.png")]);
    const bytes = readFileSync(file);
    bytes.writeUInt16LE(0, 0);
    writeFileSync(file, bytes);
    const page = await openPage("?src=scratch/only-loop.wsa&frame=0&scale=1");
    for (const key of ["End", "ArrowRight", "Home", "ArrowLeft"]) {
      await press(page, key);
      assert.equal(await frameShown(page), 0, key);
    }
    assert.equal(await page.$eval("#frame", (e) => e.textContent), "frame 0 of 0 to 0 (loop frame)");
    assert.equal(await messageOf(page), "");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("Home, End, arrows at the ends, and space to play and pause", async () => {
    const page = await openPage("?src=samples/ball.wsa&frame=5");
    await press(page, "End");
    assert.equal(await frameShown(page), 23);
    await press(page, "ArrowRight"); // past the last frame: stays
    assert.equal(await frameShown(page), 23);
    await page.click("#loopframe");
    await press(page, "End");
    assert.equal(await frameShown(page), 24, "the loop frame, once it is shown");
    await press(page, "Home");
    await press(page, "ArrowLeft"); // before the first: stays
    assert.equal(await frameShown(page), 0);
    await press(page, " ");
    assert.equal(await page.$eval("#play", (e) => e.textContent), "Pause");
    await page.waitForFunction(() => document.documentElement.dataset.frame !== "0");
    await press(page, " ");
    assert.equal(await page.$eval("#play", (e) => e.textContent), "Play");
    const stopped = await frameShown(page);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await frameShown(page), stopped, "paused means no more frames");
    await page.close();
  });
});

describe("downloads, byte for byte what wsatool export writes", () => {
  // Four frames of ball.wsa made into a 10-byte-layout file that stores a loop frame, which the
  // viewer does not play and --loop-frame exports.
  const loop10 = path.join(scratch, "loop10.wsa");
  before(() => {
    const folder = mkdtempSync(path.join(scratch, "loop10-"));
    execFileSync(wsatool, ["export", path.join(samples, "ball.wsa"), "--range", "0:3", "-o", path.join(folder, "f%d.png")]);
    execFileSync(wsatool, ["make", "-o", loop10, "--layout", "10", "--loop",
      ...[0, 1, 2, 3].map((i) => path.join(folder, `f${i}.png`))]);
  });

  // Clicks `button` and returns the name and bytes of the file it downloads. Chromium reserves the
  // file's name with an empty file before it writes the bytes, so the download counts as done only
  // when the browser reports it completed and the file holds every byte it received.
  async function downloaded(page, button) {
    const folder = mkdtempSync(path.join(scratch, "download-"));
    const client = await browser.target().createCDPSession();
    await client.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder, eventsEnabled: true });
    let name, timer;
    const finished = new Promise((resolve, reject) => {
      client.on("Browser.downloadWillBegin", (event) => { name = event.suggestedFilename; });
      client.on("Browser.downloadProgress", (event) => {
        if (event.state === "completed") resolve(event.receivedBytes);
        else if (event.state === "canceled") reject(new Error(`${button}: the download was cancelled`));
      });
      timer = setTimeout(async () => reject(new Error(
        `${button} downloaded nothing; the page says: ${await messageOf(page)}`)), 10000);
    });
    try {
      await page.click(button);
      const size = await finished;
      const file = path.join(folder, name);
      for (let tries = 0; tries < 100; tries++) {
        const files = readdirSync(folder);
        if (files.includes(name) && !files.some((f) => f.endsWith(".crdownload")) && statSync(file).size === size) {
          return { name, bytes: readFileSync(file) };
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      throw new Error(`${button}: ${name} never held the ${size} bytes the browser received`);
    } finally {
      clearTimeout(timer);
      await client.detach();
    }
  }

  const cases = [
    { what: "ball.wsa as a GIF at 10 fps, looping", query: "?src=samples/ball.wsa&frame=0&scale=1",
      button: "#gif", file: "ball.gif", args: ["--scale", "1", "--delay", "100"] },
    { what: "ball.wsa as a GIF at 100 fps: as wsatool, with its warning", query: "?src=samples/ball.wsa&frame=0&scale=1",
      fps: "100", button: "#gif", file: "ball.gif", args: ["--scale", "1", "--delay", "10"],
      message: "ball.wsa: warning: browsers and most players show a GIF frame of 10 ms for 100 ms; 20 ms is the shortest they keep" },
    { what: "ball.wsa as a GIF with its loop frame at 7 fps, scale 2", query: "?src=samples/ball.wsa&frame=0&scale=2",
      fps: "7", loopFrame: true, button: "#gif", file: "ball.gif", args: ["--scale", "2", "--delay", "140", "--loop-frame"] },
    { what: "wheel.wsa and its compressed palette as a GIF once at 4 fps, scale 3",
      query: "?src=samples/wheel.wsa&pal=samples/wheel-compressed.pal&frame=0&scale=3", fps: "4", once: true,
      button: "#gif", file: "wheel.gif",
      args: ["--scale", "3", "--delay", "250", "--once", "-p", path.join(samples, "wheel-compressed.pal")] },
    { what: "frame 7 of wheel.wsa as a PNG at scale 2", query: "?src=samples/wheel.wsa&pal=samples/wheel.pal&frame=7&scale=2",
      button: "#png", file: "wheel-007.png", png: 7,
      args: ["--scale", "2", "--range", "7:7", "-p", path.join(samples, "wheel.pal")] },
    { what: "WHEEL.WSA chosen in game.pak, in the palette beside it, as a GIF", query: "?src=scratch/game.pak&frame=0&scale=1",
      member: "1", button: "#gif", file: "WHEEL.gif", source: `${gamePak}:WHEEL.WSA`,
      args: ["--scale", "1", "--delay", "100", "-p", `${gamePak}:WHEEL.PAL`] },
    { what: "wheel.wsa over a CPS picture as a GIF, as --base draws it",
      query: "?src=samples/wheel.wsa&pal=scratch/under.cps&frame=0&scale=2", over: true, button: "#gif", file: "wheel.gif",
      args: ["--scale", "2", "--delay", "100", "--base", underCps, "-p", underCps] },
    { what: "frame 5 of wheel.wsa over a CPS picture as a PNG, as --base draws it",
      query: "?src=samples/wheel.wsa&pal=scratch/under.cps&frame=5&scale=1", over: true, button: "#png",
      file: "wheel-005.png", png: 5, args: ["--range", "5:5", "--base", underCps, "-p", underCps] },
    { what: "a 10-byte-layout file with its stored loop frame as a GIF, as --loop-frame takes it",
      query: "?src=scratch/loop10.wsa&frame=0&scale=1", loopFrame: true, button: "#gif", file: "loop10.gif",
      source: path.join(scratch, "loop10.wsa"), args: ["--scale", "1", "--delay", "100", "--loop-frame"] },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const page = await openPage(c.query);
      if (c.fps) await page.$eval("#fps", (e, v) => { e.value = v; }, c.fps);
      if (c.loopFrame) await page.click("#loopframe");
      if (c.once) await page.click("#loop");
      if (c.over) await page.click("#over");
      if (c.member) {
        const opened = await page.evaluate(() => Number(document.documentElement.dataset.opened));
        await page.select("#members", c.member);
        await page.waitForFunction((k) => document.documentElement.dataset.opened === String(k), {}, opened + 1);
      }
      const got = await downloaded(page, c.button);
      assert.equal(got.name, c.file);
      const folder = mkdtempSync(path.join(scratch, "wsatool-"));
      const target = path.join(folder, c.png ? "frame%d.png" : "out.gif");
      const source = c.source || path.join(samples, c.file.replace(/(-\d+)?\.(gif|png)$/, ".wsa"));
      execFileSync(wsatool, ["export", source, "-o", target, ...c.args], { stdio: "ignore" });
      const expected = readFileSync(c.png ? target.replace("%d", String(c.png)) : target);
      assert.ok(got.bytes.equals(expected), `${got.bytes.length} bytes downloaded, wsatool wrote ${expected.length}`);
      if (c.message) assert.equal(await messageOf(page), c.message);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test("a palette file that wsatool export refuses refuses the download too, with its reason", async () => {
    // The page shows the animation in what of the cut palette decodes; an export would be wrong.
    const whole = readFileSync(path.join(samples, "wheel-compressed.pal"));
    writeFileSync(path.join(scratch, "cut.pal"), whole.subarray(0, whole.length >> 1));
    const tool = spawnSync(wsatool, ["export", path.join(samples, "wheel.wsa"), "-p", path.join(scratch, "cut.pal"),
      "-o", path.join(mkdtempSync(path.join(scratch, "refused-")), "out.gif")], { encoding: "utf8" });
    assert.notEqual(tool.status, 0);
    const reason = tool.stderr.match(/cut\.pal: (.*)/)[1];
    const page = await openPage("?src=samples/wheel.wsa&pal=scratch/cut.pal&frame=0");
    await page.click("#gif");
    await page.waitForFunction(() => document.getElementById("message").textContent.includes("cannot use"));
    assert.equal(await messageOf(page), `wheel.wsa: cannot use the palette file: ${reason}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe("speed and size (figures for the log, not limits)", () => {
  test("first frame, frames at scale 4, gzipped size; and the README's screenshot", async (t) => {
    // Five loads of the page at each scale, five runs of 200 steps back and forth: the median of
    // each.
    const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
    const firstFrames = [], perFrame = {};
    const page = await openPage();
    for (const scale of [1, 2, 4]) {
      const perFrames = [];
      for (let run = 0; run < 5; run++) {
        await page.goto(base + `?src=samples/ball.wsa&frame=0&scale=${scale}`);
        await page.waitForSelector("html[data-ready]");
        if (scale === 4) firstFrames.push(await page.evaluate(() => window.vornTiming.firstFrame));
        perFrames.push(await page.evaluate(() => {
          const steps = 200;
          const key = (k) => document.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
          const start = performance.now();
          for (let i = 0; i < steps; i++) key(i % 48 < 24 ? "ArrowRight" : "ArrowLeft");
          document.getElementById("screen").getContext("2d").getImageData(0, 0, 1, 1);
          return (performance.now() - start) / steps;
        }));
      }
      perFrame[scale] = median(perFrames);
    }
    const firstFrame = median(firstFrames);
    const gzip = (files) => files.reduce((sum, f) => sum + gzipSync(readFileSync(path.join(site, f)), { level: 9 }).length, 0);
    const gzipped = gzip(["vorn.js", "vorn.wasm", "index.html"]);
    const encoders = gzip(["vorn-export.js", "vorn-export.wasm"]);
    const figures = `first frame ${firstFrame.toFixed(1)} ms after navigation (median of 5); ` +
      `a frame, drawing included, ${[1, 2, 4].map((k) => `${perFrame[k].toFixed(3)} ms at scale ${k}`).join(", ")}; ` +
      `page, script and wasm ${(gzipped / 1024).toFixed(1)} KB gzipped, ` +
      `the encoders loaded with the first download ${(encoders / 1024).toFixed(1)} KB more`;
    t.diagnostic?.(figures);
    console.log(`# web figures: ${figures}`);
    writeFileSync(path.join(out, "figures.txt"), figures + "\n");
    await page.goto(base + "?src=scratch/game.pak&frame=12&scale=2");
    await page.waitForSelector("html[data-ready]");
    await page.setViewport({ width: 900, height: 1000 });
    await page.screenshot({ path: path.join(out, "screenshot.png"), fullPage: true });
    await page.close();
  });
});
