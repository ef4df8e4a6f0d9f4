// The rack stand-in korvel's plate tests drive as they drive a test copy of Korvel Rack. It hosts
// each added plug-in for real through rack_host (korvel's own host library), shows its editor page
// in headless Chromium, serves the eval port and the control socket on 127.0.0.1, announces both
// in its home's logs folder, keeps jams in its projects folder, and quits cleanly on SIGTERM.
//
//   node rack.js --self <path> --host <rack_host> --chromium <path> --project <name>
//                --projects <folder> --settings <file>          (HOME is the private home)
"use strict";
const fs = require("fs");
const path = require("path");
const http = require("http");
const crypto = require("crypto");
const readline = require("readline");
const { spawn } = require("child_process");
const { WebSocketServer } = require("ws");
const { chromium } = require("playwright-core");

const ORIGIN = "brasqplugin://ui";

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const home = process.env.HOME;
const logs = path.join(home, "Library", "Logs", "BrasqPlugin");
const platesFolder = path.join(home, "Documents", "Korvel", "Plates");
const vst3Folder = path.join(home, ".vst3");  // where a Linux host finds the user's plug-ins
const ui = path.join(path.dirname(args.self), "..", "Resources", "ui");
fs.mkdirSync(logs, { recursive: true });
const log = (line) => fs.appendFileSync(path.join(logs, "host.log"), new Date().toISOString() + " " + line + "\n");

let browser = null;
let page = null;
let current = args.project || "verify";
let modules = [];  // {id, slot, product, host, helper, plate, values}
let rendered = false;
let nextModule = 1;
const announced = [];

// ---- Plug-ins, each in its own rack_host process
function startHelper(host) {
  return new Promise((resolve, reject) => {
    const child = spawn(args.host, [vst3Folder, host, platesFolder], { stdio: ["pipe", "pipe", "inherit"] });
    const lines = readline.createInterface({ input: child.stdout });
    const waiting = [];
    let first = true;
    lines.on("line", (line) => {
      let answer;
      try { answer = JSON.parse(line); } catch (e) { return; }
      if (first) {
        first = false;
        if (answer.error) reject(new Error(answer.error)); else resolve({ child, ask, hello: answer });
        return;
      }
      const w = waiting.shift();
      if (w) w(answer);
    });
    child.on("exit", () => { if (first) reject(new Error("the plug-in host ended")); while (waiting.length) waiting.shift()({ error: "the plug-in host ended" }); });
    function ask(command) {
      return new Promise((done) => { waiting.push(done); child.stdin.write(JSON.stringify(command) + "\n"); });
    }
  });
}

function viewOf(m) {
  return { id: m.id, slot: m.slot, product: m.product, plate: m.plate && m.plate.bound ? m.plate : null, values: m.values };
}

async function render() {
  rendered = false;
  await page.evaluate((list) => window.rackRender(list), modules.map(viewOf));
  rendered = true;
}

async function addModule(id, host, product, values) {
  const helper = await startHelper(host);
  const m = { id, host, product, helper, plate: helper.hello.plate, values: {},
    slot: String.fromCharCode(65 + modules.length) };
  m.product = helper.hello.name;
  modules.push(m);
  if (m.plate && m.plate.bound) {
    for (const k of m.plate.knobs) {
      const p = helper.hello.params.find((q) => q.id === k.id);
      m.values[id + "." + k.knob] = p ? p.value : 0;
    }
  }
  for (const [key, v] of Object.entries(values || {})) await setValue(m, key, v);
  await render();
  return m;
}

function moduleOf(key) { return modules.find((m) => key.startsWith(m.id + ".")); }

async function setValue(m, key, value) {
  const knob = m.plate && m.plate.bound ? m.plate.knobs.find((k) => m.id + "." + k.knob === key) : null;
  if (!knob) throw new Error("no control " + key);
  await m.helper.ask({ op: "set", id: knob.id, value });
  m.values[key] = Math.min(1, Math.max(0, value));
}

function closeAll() {
  for (const m of modules) m.helper.child.kill();
  modules = [];
}

// ---- Jams: written when another is created, read back when opened
const jamFile = (name) => path.join(args.projects, name.replace(/[^A-Za-z0-9_-]/g, "_") + ".jam.json");
function writeJam() {
  const jam = { modules: modules.map((m) => ({ id: m.id, host: m.host, product: m.product, values: m.values })) };
  fs.writeFileSync(jamFile(current), JSON.stringify(jam, null, 2));
}

// ---- The control socket's methods
const methods = {
  "shell.status": async () => ({ jam: current, modules: modules.length, ready: !!page }),
  "plugin.module-add": async (p) => {
    if (typeof p.host !== "string") throw new Error("plugin.module-add needs a host class id");
    const m = await addModule("m" + nextModule++, p.host, p.product, null);
    return { module: m.id };
  },
  "plugin.hosted-plate": async (p) => {
    const m = modules.find((q) => q.id === p.module);
    if (!m) throw new Error("no such module");
    if (!rendered) return { plate: null };
    if (!m.plate) return { plate: null };
    return { plate: { bound: !!m.plate.bound, says: m.plate.says || "",
      knobs: (m.plate.knobs || []).map(({ control, knob, id, title }) => ({ control, knob, id, title })) } };
  },
  "plugin.hosted-params": async (p) => {
    const m = modules.find((q) => q.id === p.module);
    if (!m) throw new Error("no such module");
    const answer = await m.helper.ask({ op: "params" });
    if (answer.error) throw new Error(answer.error);
    return { params: answer.params.map(({ id, value }) => ({ id, value })) };
  },
  "plugin.state": async () => {
    const params = {};
    for (const m of modules) Object.assign(params, m.values);
    return { state: { params } };
  },
  "plugin.param-set": async (p) => {
    const m = moduleOf(String(p.key));
    if (!m || typeof p.value !== "number") throw new Error("no control " + p.key);
    await setValue(m, p.key, p.value);
    await page.evaluate((v) => window.rackValues(v), { [p.key]: m.values[p.key] });
    return {};
  },
  "shell.jam.create": async (p) => {
    writeJam();
    closeAll();
    current = String(p.name);
    await render();
    return {};
  },
  "shell.jam.open": async (p) => {
    const name = String(p.name);
    const jam = JSON.parse(fs.readFileSync(jamFile(name), "utf8"));
    closeAll();
    current = name;
    rendered = false;
    for (const saved of jam.modules) await addModule(saved.id, saved.host, saved.product, saved.values);
    await render();
    return {};
  },
};

async function serveLoom(token) {
  const server = http.createServer();
  const wss = new WebSocketServer({
    server,
    verifyClient: (info) => {
      const url = new URL(info.req.url, "http://127.0.0.1");
      return url.pathname === "/brasq" && url.searchParams.get("token") === token && info.origin === ORIGIN;
    },
  });
  wss.on("connection", (socket) => {
    socket.on("message", async (data, binary) => {
      if (binary) return;
      let request;
      try { request = JSON.parse(String(data)); } catch (e) { return; }
      const reply = { id: request.id };
      try {
        const method = methods[request.method];
        if (!method) throw new Error("no method " + request.method);
        reply.result = await method(request.params || {});
      } catch (e) {
        reply.error = { message: String(e.message || e) };
      }
      log(request.method + (reply.error ? " -> " + reply.error.message : ""));
      socket.send(JSON.stringify(reply));
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return server.address().port;
}

async function serveTulm() {
  const server = http.createServer((req, res) => {
    // A plain body with its length: the eval port's clients read everything after the headers.
    const send = (status, type, body) => {
      const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body, "utf8");
      res.writeHead(status, { "Content-Type": type, "Content-Length": bytes.length, Connection: "close" });
      res.end(bytes);
    };
    if (req.method === "GET" && req.url.startsWith("/tulm/shot")) {
      page.screenshot({ type: "jpeg", quality: 70 }).then((b) => send(200, "image/jpeg", b), (e) => send(500, "text/plain", String(e)));
      return;
    }
    if (req.method !== "POST" || req.url !== "/tulm/eval") return send(404, "application/json", JSON.stringify({ ok: false, error: "no such path" }));
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", async () => {
      try {
        const { script } = JSON.parse(Buffer.concat(chunks).toString("utf8"));
        const result = await page.evaluate(script);
        send(200, "application/json", JSON.stringify({ ok: true, result: result === undefined ? null : result }));
      } catch (e) {
        send(200, "application/json", JSON.stringify({ ok: false, error: String(e.message || e).split("\n")[0] }));
      }
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return server.address().port;
}

async function quit() {
  log("quitting");
  for (const f of announced) { try { fs.unlinkSync(f); } catch (e) { /* already gone */ } }
  closeAll();
  if (browser) await browser.close().catch(() => {});
  process.exit(0);
}
process.on("SIGTERM", quit);
process.on("SIGINT", quit);

(async () => {
  log("starting on jam " + current);
  browser = await chromium.launch({
    executablePath: args.chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.exposeFunction("rackTurned", async (key, value) => {
    const m = moduleOf(key);
    if (m) await setValue(m, key, value).catch((e) => log("turn: " + e.message));
  });
  await page.goto("file://" + path.join(fs.realpathSync(ui), "vst.html"));
  if (fs.existsSync(jamFile(current))) await methods["shell.jam.open"]({ name: current });
  else await render();
  if (process.env.KORVEL_RACK_TULM !== "1") { log("no test hooks asked for"); return; }
  const tulmPort = await serveTulm();
  const token = crypto.randomBytes(16).toString("hex");
  const loomPort = await serveLoom(token);
  const tulm = path.join(logs, "tulm-" + process.pid + ".json");
  fs.writeFileSync(tulm, JSON.stringify({ port: tulmPort }));
  const loom = path.join(logs, "loom-" + process.pid + ".json");
  fs.writeFileSync(loom, JSON.stringify({ pid: process.pid, port: loomPort, token, origins: [ORIGIN],
    instances: [{ product: "korvel-rack", instance: "rack-1" }] }));
  announced.push(tulm, loom);
  log("eval port " + tulmPort + ", control socket " + loomPort);
})().catch((e) => { log("failed: " + (e.stack || e)); quit(); });
