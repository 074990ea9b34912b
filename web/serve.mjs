// A static file server for the built page, on the loopback address only:
//   node web/serve.mjs --root build/web [--port 8080]
// The tests import startServer to serve the page and the samples beside it.
import { createReadStream } from "node:fs";
import { realpath, stat } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { pathToFileURL } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".gif": "image/gif",
};

// Serves the folders of `mounts` ({ "/": folder, "/samples/": folder, ... }, longest prefix
// first) on 127.0.0.1:`port` (0: any free port). Resolves to the server once it listens.
export function startServer(mounts, port) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = createServer(async (request, response) => {
    const fail = (status, text) => {
      response.writeHead(status, { "content-type": "text/plain; charset=utf-8" });
      response.end(text + "\n");
    };
    if (request.method !== "GET" && request.method !== "HEAD") return fail(405, "only GET and HEAD");
    let urlPath;
    try {
      urlPath = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    } catch {
      return fail(400, "bad address");
    }
    const prefix = prefixes.find((p) => urlPath.startsWith(p));
    if (!prefix || urlPath.includes("\0")) return fail(404, "not found");
    const inside = (root, file) => file === root || file.startsWith(root + path.sep);
    const root = path.resolve(mounts[prefix]);
    let file = path.resolve(root, "." + path.posix.normalize("/" + urlPath.slice(prefix.length)));
    if (!inside(root, file)) return fail(404, "not found");
    try {
      if ((await stat(file)).isDirectory()) file = path.join(file, "index.html");
      // A symbolic link is followed only where it stays inside the folder.
      file = await realpath(file);
      if (!inside(await realpath(root), file)) return fail(404, "not found");
      const info = await stat(file);
      if (!info.isFile()) return fail(404, "not found");
      response.writeHead(200, {
        "content-type": types[path.extname(file).toLowerCase()] || "application/octet-stream",
        "content-length": info.size,
        "cache-control": "no-cache",
      });
      if (request.method === "HEAD") return response.end();
      createReadStream(file).on("error", () => response.destroy()).pipe(response);
    } catch {
      fail(404, "not found");
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
  };
  const root = option("--root", null);
  const port = Number(option("--port", "8080"));
  if (!root || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error("Usage: node web/serve.mjs --root FOLDER [--port N]");
    process.exit(2);
  }
  try {
    const server = await startServer({ "/": root }, port);
    console.log(`Vorn in the browser: http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
  } catch (error) {
    console.error(`serve.mjs: cannot listen on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  }
}
