// The page: files in, the player's pictures out, and the controls between. Everything about the
// files themselves (telling them apart, checking, decoding, colours, the report) happens in the
// core, compiled to WebAssembly; this code only moves bytes and pixels and keeps time.

// The files the address names are fetched while the core loads, and the core's code compiled,
// when index.html has not started them already.
const query = new URLSearchParams(location.search);
const early = self.vornEarly || {};
const coreLoading = LoadVornCore(early.core ? { instantiateWasm: instantiateEarly } : {});
const addressed = ["pal", "src"].filter((key) => query.get(key)).map((key) => fetchFile(query.get(key), early[key]));
addressed.forEach((fetching) => fetching.catch(() => {})); // reported once the core is ready
const core = await coreLoading;

// Emscripten's hook for making the core's instance: from the code index.html compiled, or when
// that failed (a server that does not call it application/wasm, say), from its bytes.
function instantiateEarly(imports, receive) {
  early.core.then((module) => WebAssembly.instantiate(module, imports),
    () => fetch(new URL("vorn.wasm", import.meta.url)).then((response) => response.arrayBuffer())
      .then((bytes) => WebAssembly.instantiate(bytes, imports)).then((made) => made.instance))
    .then(receive, (error) => {
      document.getElementById("message").textContent = `The page's core could not be loaded: ${error.message}`;
    });
  return {};
}
const $ = (id) => document.getElementById(id);
const screen = $("screen");
const context = screen.getContext("2d");

// The bytes of the animation and the palette file shown, for the downloads, and of the archive
// whose members are listed, with its members as the core tells them.
// The CPS picture opened last, which the animation can be drawn over.
const shown = { animation: null, palette: null, archive: null, picture: null };

const state = {
  frame: -1,       // shown, -1 before any
  count: 0,        // frames the player has, the loop frame included
  loopFrame: false, // the file has one
  playing: false,
  timer: 0,
  scale: 2,
  blank: true,     // the canvas was cleared: all of the screen is to be put on it
};

function text(pointer) {
  return core.UTF8ToString(pointer);
}

function say(message, isError) {
  $("message").textContent = message;
  $("message").className = isError ? "error" : "";
}

// The frames the controls move among: the loop frame only when asked for, or when the file
// holds no other.
function lastFrame() {
  const shown = state.loopFrame && !$("loopframe").checked && state.count > 1 ? state.count - 1 : state.count;
  return shown - 1;
}

// Only the rectangles the core says changed are put on the canvas.
let pixels = null; // an ImageData over the core's screen, remade when it moves

function draw() {
  const count = core._VornRender(state.scale, state.blank ? 1 : 0);
  if (count > 0) state.blank = false;
  const start = core._VornPixels();
  if (count > 0 && (pixels?.data.buffer !== core.HEAPU8.buffer || pixels.data.byteOffset !== start ||
      pixels.width !== screen.width)) {
    const bytes = new Uint8ClampedArray(core.HEAPU8.buffer, start, screen.width * screen.height * 4);
    pixels = new ImageData(bytes, screen.width, screen.height);
  }
  const boxes = core.HEAPU32.subarray(core._VornChanged() >> 2);
  for (let i = 0; i < count * 4; i += 4) {
    context.putImageData(pixels, 0, 0, boxes[i], boxes[i + 1], boxes[i + 2], boxes[i + 3]);
  }
  const last = lastFrame();
  $("scrubber").max = String(Math.max(last, 0));
  $("scrubber").value = String(Math.max(state.frame, 0));
  $("frame").textContent = state.count === 0 ? (shown.animation ? "no frames" : "no animation") :
    state.frame < 0 ? "before frame 0" :
    `frame ${state.frame} of 0 to ${last}` + (state.loopFrame && state.frame === state.count - 1 ? " (loop frame)" : "");
  document.documentElement.dataset.frame = String(state.frame);
}

function show(frame) {
  if (state.count === 0) {
    draw();
    return;
  }
  frame = Math.max(0, Math.min(frame, lastFrame()));
  state.frame = core._VornSeek(frame);
  draw();
}

// The canvas's size at `scale`, to be drawn.
function resize(scale) {
  state.scale = scale;
  $("scale").value = String(scale);
  screen.width = 320 * scale;
  screen.height = 200 * scale;
  state.blank = true;
}

function setScale(scale) {
  resize(scale);
  draw();
}

function tick() {
  const last = lastFrame();
  let next = state.frame + 1;
  if (next > last) {
    if (!$("loop").checked) {
      pause();
      return;
    }
    // The loop frame brings the picture back to frame 0's: go on from frame 1.
    next = state.loopFrame && $("loopframe").checked && last > 0 ? 1 : 0;
  }
  show(next);
  state.timer = setTimeout(tick, 1000 / fps());
}

function fps() {
  const value = Number($("fps").value);
  return value >= 1 && value <= 100 ? value : 10;
}

function play() {
  if (state.count === 0 || state.playing) return;
  state.playing = true;
  $("play").textContent = "Pause";
  state.timer = setTimeout(tick, 1000 / fps());
}

function pause() {
  state.playing = false;
  clearTimeout(state.timer);
  $("play").textContent = "Play";
}

// The reason for a file larger than the page can hold, `limit` bytes.
function tooLarge(name, limit = core._VornLargestFile() >>> 0) {
  return `${name}: cannot be read: it is larger than ${limit} bytes, the most the page can hold`;
}

// Hands the files' bytes to the core. An animation replaces the one shown; a palette file gives
// the colours of an animation without its own.
function open(name, bytes) {
  const size = bytes.length;
  if (size > core._VornLargestFile() >>> 0) return { kind: 0, message: tooLarge(name) };
  const data = core._malloc(Math.max(size, 1));
  const nameBytes = core.lengthBytesUTF8(name) + 1;
  const namePointer = core._malloc(nameBytes);
  let kind;
  try {
    if (!data || !namePointer) return { kind: 0, message: `${name}: cannot be read: not enough memory` };
    core.HEAPU8.set(bytes, data);
    core.stringToUTF8(name, namePointer, nameBytes);
    kind = core._VornOpen(data, size, namePointer);
  } finally {
    core._free(data);
    core._free(namePointer);
  }
  if (kind === 1) shown.animation = { name, bytes };
  if (kind === 2 || kind === 5) shown.palette = { name, bytes };
  if (kind === 4 || kind === 5) {
    shown.picture = { name, bytes };
    $("picturename").textContent = name;
    $("overlabel").hidden = false;
  }
  // An animation of no frames replaces the one shown with nothing to show, and says so.
  const message = text(core._VornText()) ||
    (kind === 1 && core._VornFrameCount() === 0 ? `${name}: it has no frames` : "");
  return { kind, message };
}

// The archive just opened (open() said 3): lists its members, and opens its first WSA member
// with the palette of the same name beside it (WHEEL.PAL, .COL or .CPS for WHEEL.WSA), when
// there is one.
function openArchive(name, bytes) {
  const members = [];
  for (let i = 0; i < core._VornMemberCount(); i++) {
    members.push({ index: i, label: text(core._VornMemberLabel(i)), kind: text(core._VornMemberKind(i)),
      offset: core._VornMemberOffset(i), size: core._VornMemberSize(i) });
  }
  shown.archive = { name, bytes, members };
  const list = $("members");
  list.replaceChildren(...members.map((m) => new Option(`${m.label} (${m.kind})`, String(m.index))));
  $("archivename").textContent = name;
  $("archive").hidden = false;
  const first = members.find((m) => m.kind === "wsa");
  if (!first) return [{ kind: 0, message: `${name}: is an archive that holds no WSA file` }];
  list.value = String(first.index);
  return openMember(first);
}

function openMember(member) {
  const { name, bytes, members } = shown.archive;
  const take = (m) => open(`${name}:${m.label}`, bytes.subarray(m.offset, m.offset + m.size));
  const results = [];
  if (member.kind === "wsa") {
    // As wsatool finds a palette by name in an archive: the stem with .PAL, .COL or .CPS.
    const stem = member.label.toUpperCase().replace(/\.WSA$/, "");
    const named = (end) => members.find((m) => (m.kind === "palette" || m.kind === "cps") &&
      m.label.toUpperCase() === stem + end);
    const beside = [".PAL", ".COL", ".CPS"].map(named).find((m) => m);
    if (beside) results.push(take(beside));
  }
  results.push(...openAny(`${name}:${member.label}`, bytes.subarray(member.offset, member.offset + member.size)));
  return results;
}

// open(), and for an archive its listing and the member it opens.
function openAny(name, bytes) {
  const result = open(name, bytes);
  return result.kind === 3 ? [result, ...openArchive(name, bytes)] : [result];
}

function opened(results, startFrame) {
  const messages = results.map((r) => r.message).filter((m) => m);
  const failed = results.some((r) => r.kind === 0);
  if (results.some((r) => r.kind === 1)) {
    pause();
    state.count = core._VornFrameCount();
    state.loopFrame = core._VornHasLoopFrame() !== 0;
    state.frame = -1;
    show(startFrame === undefined ? 0 : startFrame);
    if (startFrame === undefined) play();
  } else if (results.some((r) => r.kind === 4 || r.kind === 5) && $("over").checked &&
             state.count > 0 && state.frame >= 0) {
    // A new picture under the animation starts the player again: back to the frame shown.
    const frame = state.frame;
    state.frame = -1;
    show(frame);
  } else {
    draw();
  }
  $("report").textContent = text(core._VornReport());
  const warning = text(core._VornColourWarning());
  say([...messages, warning].filter((m) => m).join("\n"), failed);
  // Counts the openings, so that a script driving the page can tell when one is done.
  document.documentElement.dataset.opened = String(Number(document.documentElement.dataset.opened || 0) + 1);
}

// Every opening (the address's files, files picked or dropped, a member chosen) takes its turn
// after the one chosen before it, so that a large file still being read does not overtake the
// one chosen after it. Files are read one at a time, and one too large is refused unread.
// (A file picked can still hold up those chosen after it while it is read; the address's files
// are fetched before they take a turn.)
let opening = Promise.resolve();
let choices = 0; // files picked or dropped and members chosen, so far

function inTurn(step) {
  // A step that fails (only should the core have aborted) is said, and the next still runs.
  opening = opening.then(step).catch((error) => say(error.message, true));
  return opening;
}

function openFiles(files) {
  if (files.length === 0) return opening;
  choices++;
  return inTurn(async () => {
    const results = [];
    for (const file of files) {
      try {
        if (file.size > core._VornLargestFile() >>> 0) {
          results.push({ kind: 0, message: tooLarge(file.name) });
          continue;
        }
        results.push(...openAny(file.name, new Uint8Array(await file.arrayBuffer())));
      } catch (error) {
        results.push({ kind: 0, message: `${file.name}: cannot be read: ${error.message}` });
      }
    }
    opened(results);
  });
}

// { name, bytes } of the file at `url`, relative to the page; `started` is its fetch, if begun.
async function fetchFile(url, started) {
  let response, name;
  try {
    response = await (started || fetch(url));
    name = decodeURIComponent(new URL(response.url).pathname.split("/").pop() || url);
  } catch (error) {
    throw new Error(`${url}: cannot be read: ${error.message}`);
  }
  if (!response.ok) throw new Error(`${url}: cannot be read: ${response.status} ${response.statusText}`);
  // A file larger than the page can hold is refused unread when its length is told, else as
  // soon as more of it has come.
  const limit = (await coreLoading)._VornLargestFile() >>> 0;
  if (Number(response.headers.get("Content-Length")) > limit) {
    response.body?.cancel().catch(() => {});
    throw new Error(tooLarge(url, limit));
  }
  if (!response.body) return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
  const reader = response.body.getReader();
  const parts = [];
  let size = 0;
  try {
    for (let part = await reader.read(); !part.done; part = await reader.read()) {
      size += part.value.length;
      if (size > limit) {
        reader.cancel().catch(() => {});
        throw new Error(tooLarge(url, limit));
      }
      parts.push(part.value);
    }
  } catch (error) {
    throw error.message.startsWith(`${url}: `) ? error : new Error(`${url}: cannot be read: ${error.message}`);
  }
  const bytes = new Uint8Array(size);
  parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
  return { name, bytes };
}

// ?src=URL&pal=URL&frame=N&scale=S: with a frame the animation stays paused there. The screen is
// drawn once, at the scale asked for, with the animation when there is one.
async function openFromAddress() {
  const problems = [];
  const scale = query.get("scale");
  if (scale !== null && !/^[1-4]$/.test(scale)) problems.push(`scale=${scale}: the scale is 1, 2, 3 or 4`);
  resize(/^[1-4]$/.test(scale) ? Number(scale) : Number($("scale").value));
  const frameText = query.get("frame");
  const frame = frameText === null ? undefined : /^\d+$/.test(frameText) ? Number(frameText) : 0;
  // The files are fetched outside the turns of the openings: one that is slow to come, or never
  // comes, keeps no file chosen meanwhile from opening. Once they are here they are opened in
  // turn, unless something was chosen meanwhile, which they do not replace.
  const settled = await Promise.allSettled(addressed);
  await inTurn(() => {
    try {
      // Each file that could be read is opened; each that could not is named.
      const files = settled.filter((s) => s.status === "fulfilled").map((s) => s.value);
      problems.push(...settled.filter((s) => s.status === "rejected").map((s) => s.reason.message));
      // What was chosen meanwhile stays; the address's problems are still named.
      if (choices === 0) {
        if (files.length === 0) draw();
        else opened(files.flatMap((file) => openAny(file.name, file.bytes)), frame);
        if (frameText !== null && state.count > 0 && !(/^\d+$/.test(frameText) && frame <= lastFrame())) {
          problems.push(`frame=${frameText}: the frames are 0 to ${lastFrame()}`);
        }
      }
    } catch (error) {
      problems.push(error.message);
      draw();
    }
    if (problems.length > 0) {
      const before = $("message").textContent;
      say([before, ...problems].filter((m) => m).join("\n"), true);
    }
  });
}

$("pick").addEventListener("change", (event) => {
  const files = [...event.target.files];
  // Emptied, so that picking the same file again opens it again.
  event.target.value = "";
  openFiles(files);
});
$("members").addEventListener("change", (event) => {
  const member = shown.archive.members[Number(event.target.value)];
  // Chosen from the archive shown now: should another open before its turn, it is dropped.
  const archive = shown.archive;
  if (!member) return;
  choices++;
  inTurn(() => shown.archive === archive && opened(openMember(member)));
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  openFiles([...event.dataTransfer.files]);
});

// The encoders are a module of their own, fetched with the first download.
let exporter = null;

// Copies `bytes` (or nothing) into the encoders' memory: [pointer, size].
function place(bytes) {
  if (!bytes) return [0, 0];
  const pointer = exporter._malloc(Math.max(bytes.length, 1));
  if (pointer) exporter.HEAPU8.set(bytes, pointer);
  return [pointer, pointer ? bytes.length : 0];
}

async function download(kind) {
  if (!shown.animation) return say("Open an animation first.", true);
  try {
    exporter ||= await (await import("./vorn-export.js")).default();
  } catch (error) {
    return say(`The encoders could not be loaded: ${error.message}`, true);
  }
  const { name, bytes } = shown.animation;
  const [animation, animationSize] = place(bytes);
  const [palette, paletteSize] = place(shown.palette?.bytes);
  const [picture, pictureSize] = place($("over").checked ? shown.picture?.bytes : null);
  if (!animation) return say(`${name}: not enough memory to export it`, true);
  // A member of an archive is named after itself.
  const base = name.split(":").pop();
  const stem = base.replace(/\.[^.]*$/, "") || base;
  let made, file, type;
  if (kind === "gif") {
    // wsatool's --delay counts in steps of 10 ms.
    const delay = Math.max(10, Math.round(100 / fps()) * 10);
    made = exporter._VornExportGif(animation, animationSize, palette, paletteSize, picture, pictureSize, state.scale, delay,
      $("loop").checked ? 1 : 0, $("loopframe").checked ? 1 : 0);
    [file, type] = [`${stem}.gif`, "image/gif"];
  } else {
    const frame = Math.max(state.frame, 0);
    made = exporter._VornExportPng(animation, animationSize, palette, paletteSize, picture, pictureSize, frame, state.scale);
    [file, type] = [`${stem}-${String(frame).padStart(3, "0")}.png`, "image/png"];
  }
  exporter._free(animation);
  exporter._free(palette);
  exporter._free(picture);
  const note = exporter.UTF8ToString(exporter._VornExportText()).trim();
  if (!made) return say(`${name}: ${note}`, true);
  const start = exporter._VornExportBytes();
  const encoded = exporter.HEAPU8.slice(start, start + exporter._VornExportSize());
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([encoded], { type }));
  link.download = file;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  say(note ? note.split("\n").map((line) => `${name}: ${line}`).join("\n") : `${file}: ${encoded.length} bytes`);
}

function step(frame) {
  pause();
  show(frame);
}
$("play").addEventListener("click", () => (state.playing ? pause() : play()));
$("first").addEventListener("click", () => step(0));
$("back").addEventListener("click", () => step(state.frame - 1));
$("forward").addEventListener("click", () => step(state.frame + 1));
$("last").addEventListener("click", () => step(lastFrame()));
$("scrubber").addEventListener("input", (event) => step(Number(event.target.value)));
$("scale").addEventListener("change", (event) => setScale(Number(event.target.value)));
$("loopframe").addEventListener("change", () => show(state.frame));
$("over").addEventListener("change", (event) => {
  core._VornOverPicture(event.target.checked ? 1 : 0);
  // The player starts again over the new first screen: back to the frame shown.
  const frame = state.frame;
  state.frame = -1;
  if (state.count > 0 && frame >= 0) show(frame);
  else draw();
});
// A canvas whose context the browser lost (a GPU reset, say) comes back cleared.
screen.addEventListener("contextrestored", () => {
  state.blank = true;
  draw();
});
$("gif").addEventListener("click", () => download("gif"));
$("png").addEventListener("click", () => download("png"));

document.addEventListener("keydown", (event) => {
  const target = event.target;
  if (target.tagName === "SELECT" || (target.tagName === "INPUT" && target.type === "number")) return;
  const keys = {
    " ": () => (state.playing ? pause() : play()),
    ArrowLeft: () => step(state.frame - 1),
    ArrowRight: () => step(state.frame + 1),
    Home: () => step(0),
    End: () => step(lastFrame()),
  };
  const action = keys[event.key];
  if (!action || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  action();
});

await openFromAddress();
// How long the page took from navigation to its first picture of the animation.
window.vornTiming = { firstFrame: performance.now() };
document.documentElement.dataset.ready = "true";
