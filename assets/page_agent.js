// The page agent: put into a Korvel editor page over the eval port, it acts in the page as a person
// at the window does (keys, typing, pointer gestures, wheel turns, menu choices, file drops) and
// reports where things are and what the window shows. It never calls the editor's own functions.
(() => {
  const VERSION = "__AGENT_VERSION__";
  const old = window.__rackDemo;
  if (old && old.version === VERSION) return "present";
  if (old && typeof old.end === "function") {
    try { old.end(); } catch (e) { /* an older agent that cannot end is replaced anyway */ }
  }

  // ---- Finding things, through shadow roots
  const deepAll = (selector, root = document) => {
    const out = [];
    const walk = (node) => {
      let matches = [];
      try { matches = node.querySelectorAll(selector); } catch (e) { throw new Error("a bad selector: " + selector); }
      const set = new Set(matches);
      const all = node.querySelectorAll("*");
      for (const el of all) {
        if (set.has(el)) out.push(el);
        if (el.shadowRoot) walk(el.shadowRoot);
      }
    };
    walk(root);
    return out;
  };
  const deep = (selector) => deepAll(selector)[0] || null;
  const parentOf = (el) => el.parentElement || (el.parentNode && el.parentNode.host) || null;
  const shown = (el) => {
    if (!el || !el.getBoundingClientRect) return false;
    const r = el.getBoundingClientRect();
    if (!r || r.width < 1 || r.height < 1) return false;
    for (let e = el; e; e = parentOf(e)) {
      const s = getComputedStyle(e);
      if (s.display === "none" || s.visibility === "hidden") return false;
    }
    return true;
  };
  const rectOf = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  const at = (x, y) => {
    let el = document.elementFromPoint(x, y);
    while (el && el.shadowRoot) {
      const inner = el.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === el) break;
      el = inner;
    }
    return el;
  };
  const focused = () => {
    let el = document.activeElement;
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    return el || document.body;
  };
  const isField = (el) => !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA");
  const words = (el) => (el && el.textContent ? el.textContent : "").replace(/\s+/g, " ").trim();
  const describe = (el) => el ? {
    tag: el.tagName.toLowerCase(),
    cls: typeof el.className === "string" ? el.className : "",
    label: el.getAttribute("aria-label") || words(el).slice(0, 60),
  } : null;

  // ---- Journal and overlay (demo mode)
  let journal = null;
  let stopped = false;
  let overlay = null;
  let arrow = null;
  let badge = null;
  let badgeTimer = null;
  const cleanups = [];
  const note = (kind, fields = {}) => { if (journal) journal.push(Object.assign({ t: Date.now(), kind }, fields)); };

  // ---- The palette
  const palette = () => {
    const host = deep("korvel-rack-ui-roadie");
    const root = host && host.shadowRoot;
    const card = root && root.querySelector(".rd");
    if (!card) return { present: false, open: false, line: "", rows: [], said: null, rect: null };
    const open = card.getAttribute("data-open") === "true" && shown(card);
    const input = root.querySelector(".rd-input");
    const rows = Array.from(root.querySelectorAll(".rd-row")).map((row) => ({
      title: words(row.querySelector(".rd-title") || row),
      detail: words(row.querySelector(".rd-detail")),
      kind: row.getAttribute("data-kind"),
      on: row.classList.contains("on"),
    }));
    const saidEl = root.querySelector(".rd-said");
    const said = saidEl && words(saidEl)
      ? { text: words(saidEl), kind: Array.from(saidEl.classList).find((c) => c !== "rd-said") || "note" }
      : null;
    return { present: true, open, line: input ? input.value : "", rows, said, rect: open ? rectOf(card) : null };
  };

  // ---- Reading the window
  const state = () => {
    const modeBtn = deepAll("button[data-mode]").find((b) => b.getAttribute("aria-pressed") === "true");
    return {
      version: VERSION,
      demo: !!journal,
      stopped,
      size: { w: innerWidth, h: innerHeight, dpr: devicePixelRatio },
      visible: document.visibilityState === "visible",
      focus: document.hasFocus(),
      mode: modeBtn ? modeBtn.getAttribute("data-mode") : null,
      pressed: deepAll("button.rk-btn, button[data-field]")
        .filter((b) => shown(b) && b.getAttribute("aria-pressed") === "true").map(words),
      palette: palette(),
    };
  };
  const text = () => {
    const lines = [];
    const p = palette();
    if (p.open) {
      lines.push("ROADIE> " + p.line);
      for (const r of p.rows)
        lines.push((r.on ? "> " : "  ") + r.title + (r.detail ? "  " + r.detail : "") + "  [" + r.kind + "]");
      if (p.said) lines.push("said: " + p.said.text);
    }
    for (const el of deepAll('[role="status"], [aria-live]')) if (shown(el) && words(el)) lines.push(words(el));
    return lines.join("\n");
  };
  const view = () => {
    const rk = deep(".rk");
    const a = (name, fallback) => (rk && rk.hasAttribute(name) ? rk.getAttribute(name) : fallback);
    const tidy = deep("button.rk-tidy");
    const cam = deepAll(".rg-view").find(shown);
    const run = deep('button[data-field="run"]');
    return {
      mode: a("data-mode", null), editor: a("data-editor", null), layers: a("data-layers", ""),
      pane: a("data-pane", null), aim: a("data-aim", ""),
      hold: !!rk && rk.getAttribute("data-hold") === "true",
      tidy: tidy ? tidy.getAttribute("aria-pressed") === "true" : null,
      camera: cam ? cam.getAttribute("data-camera") : null,
      run: !!run && run.getAttribute("data-running") === "true",
    };
  };
  const INTERACTIVE = new Set(["BUTTON", "INPUT", "SELECT", "TEXTAREA", "A", "SUMMARY"]);
  const outline = ({ of = null, max = 220, all = false } = {}) => {
    let start = document.body;
    if (of) {
      start = deepAll(of).find(shown);
      if (!start) return { ok: false, why: "nothing showing matches " + of, lines: [] };
    }
    const lines = [];
    let more = false;
    const cut = (s, n) => (s.length > n ? s.slice(0, n) : s);
    const ownWords = (el) => Array.from(el.childNodes).filter((n) => n.nodeType === 3)
      .map((n) => n.textContent).join(" ").replace(/\s+/g, " ").trim();
    const visit = (el) => {
      if (lines.length >= max) { more = true; return; }
      if (el === overlay) return;
      const r = el.getBoundingClientRect();
      const inside = r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight;
      const attrs = ["data-key", "data-end", "data-module", "data-field"];
      const interactive = INTERACTIVE.has(el.tagName) || el.hasAttribute("role") || el.hasAttribute("tabindex") ||
        attrs.some((n) => el.hasAttribute(n));
      const own = el.tagName === "BUTTON" || el.tagName === "OPTION" ? words(el) : ownWords(el);
      const label = el.getAttribute("aria-label");
      if (inside && shown(el) && (interactive || own || label || all)) {
        let line = el.tagName.toLowerCase();
        const classes = typeof el.className === "string" ? el.className.split(/\s+/).filter(Boolean).slice(0, 3) : [];
        for (const c of classes) line += "." + c;
        if (own) line += ' "' + cut(own, 70) + '"';
        if (label) line += " [" + cut(label, 90) + "]";
        const pairs = [];
        for (const n of ["data-key", "data-end", "data-module", "data-field", "data-mode", "aria-pressed",
          "aria-checked", "aria-valuenow", "role", "value", "placeholder"]) {
          const v = n === "value" && isField(el) ? el.value : el.getAttribute(n);
          if (v !== null && v !== undefined && v !== "") pairs.push(n.replace(/^(data-|aria-)/, "") + "=" + cut(String(v), 40));
        }
        if (pairs.length) line += " {" + pairs.join(" ") + "}";
        line += " @" + Math.round(r.left) + "," + Math.round(r.top) + " " + Math.round(r.width) + "x" + Math.round(r.height);
        lines.push(line);
      }
      const tag = el.tagName.toLowerCase();
      if (tag === "select" || tag === "svg" || (!all && el.getAttribute("role") === "img")) return;
      for (const child of el.children) visit(child);
      if (el.shadowRoot) for (const child of el.shadowRoot.children) visit(child);
    };
    visit(start);
    return { ok: true, lines, more };
  };

  // ---- Keys
  const NAMED = {
    enter: ["Enter", 13], return: ["Enter", 13], escape: ["Escape", 27], esc: ["Escape", 27], tab: ["Tab", 9],
    up: ["ArrowUp", 38], down: ["ArrowDown", 40], left: ["ArrowLeft", 37], right: ["ArrowRight", 39],
    backspace: ["Backspace", 8], delete: ["Delete", 46], space: [" ", 32],
  };
  const MODS = { cmd: "metaKey", command: "metaKey", meta: "metaKey", ctrl: "ctrlKey", control: "ctrlKey",
    alt: "altKey", option: "altKey", shift: "shiftKey" };
  const parseChord = (chord) => {
    const mods = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
    const keys = [];
    for (const piece of String(chord).split("+").map((p) => p.trim()).filter(Boolean)) {
      const m = MODS[piece.toLowerCase()];
      if (m) mods[m] = true; else keys.push(piece);
    }
    if (keys.length > 1) throw new Error('"' + chord + '" names more than one key');
    if (keys.length === 0) throw new Error('"' + chord + '" names no key');
    const k = keys[0];
    let key, code, keyCode, named = false;
    if (k.length === 1) {
      const up = k.toUpperCase();
      key = mods.shiftKey ? up : k;
      code = /[a-z]/i.test(k) ? "Key" + up : /[0-9]/.test(k) ? "Digit" + k : "";
      keyCode = up.charCodeAt(0);
    } else {
      const n = NAMED[k.toLowerCase()];
      if (!n) throw new Error('"' + chord + '": the rig does not know the key "' + k + '"');
      [key, keyCode] = n;
      code = key === " " ? "Space" : key;
      named = true;
    }
    return { key, code, keyCode, named, mods };
  };
  const GLYPH = { metaKey: "⌘", ctrlKey: "⌃", altKey: "⌥", shiftKey: "⇧" };
  const showBadge = (k) => {
    if (!badge) return;
    let t = "";
    for (const m of ["ctrlKey", "altKey", "shiftKey", "metaKey"]) if (k.mods[m]) t += GLYPH[m];
    t += k.named ? ({ Enter: "↩", Escape: "⎋", Tab: "⇥", ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←",
      ArrowRight: "→", Backspace: "⌫", Delete: "⌦", " ": "␣" }[k.key] || k.key) : k.key.toUpperCase();
    badge.textContent = t;
    badge.style.display = "block";
    clearTimeout(badgeTimer);
    badgeTimer = setTimeout(() => { if (badge) badge.style.display = "none"; }, 1100);
  };
  const setFieldValue = (field, value, inputType, data) => {
    const proto = field.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(field, value);
    field.dispatchEvent(new InputEvent("input", { bubbles: true, composed: true, inputType, data }));
  };
  const press = (k, target) => {
    const init = Object.assign({ key: k.key, code: k.code, keyCode: k.keyCode, which: k.keyCode,
      bubbles: true, composed: true, cancelable: true }, k.mods);
    const taken = !target.dispatchEvent(new KeyboardEvent("keydown", init));
    target.dispatchEvent(new KeyboardEvent("keyup", init));
    if (!taken && isField(target) && !k.mods.metaKey && !k.mods.ctrlKey && !k.mods.altKey) {
      if (k.key === "Backspace") setFieldValue(target, target.value.slice(0, -1), "deleteContentBackward", null);
      else if (k.key.length === 1) setFieldValue(target, target.value + k.key, "insertText", k.key);
    }
    return taken;
  };
  const key = ({ key: chord, badge: withBadge = true } = {}) => {
    const k = parseChord(chord);
    if (k.key === "Enter") {
      const p = palette();
      if (p.open && p.line.trim()) {
        const row = p.rows.find((r) => r.on) || p.rows[0] || null;
        note("return", { line: p.line, row: row ? row.title : null, go: !!row && row.kind === "go",
          said: p.said ? p.said.text : null });
      }
    }
    const target = focused();
    const taken = press(k, target);
    note("key", { chord, to: isField(target) ? "field" : target === document.body ? "page" : target.tagName.toLowerCase() });
    if (withBadge && (k.named || k.mods.metaKey || k.mods.ctrlKey || k.mods.altKey)) showBadge(k);
    return { ok: true, taken };
  };
  const type = ({ text: chars = "" } = {}) => {
    let target = focused();
    for (const ch of String(chars)) {
      const shift = ch !== ch.toLowerCase();
      const up = ch.toUpperCase();
      const k = { key: ch, code: /[a-z]/i.test(ch) ? "Key" + up : ch === " " ? "Space" : "", keyCode: up.charCodeAt(0),
        named: false, mods: { metaKey: false, ctrlKey: false, altKey: false, shiftKey: shift } };
      target = focused();
      press(k, target);
      const p = palette();
      note("typed", { ch, field: isField(target) ? target.value : null, row: p.rows[0] ? p.rows[0].title : null });
    }
    return { ok: true, field: isField(target) ? target.value : null, line: palette().line };
  };

  // ---- The pointer (pointer events only)
  const pointer = { x: innerWidth / 2, y: innerHeight / 2, buttons: 0, pressed: null, pressAt: null, button: 0,
    hover: null, lastClick: null };
  const chain = (el) => { const out = []; for (let e = el; e; e = parentOf(e)) out.push(e); return out; };
  const modsOf = (m) => ({ shiftKey: !!(m && m.shift), altKey: !!(m && m.alt), metaKey: !!(m && m.cmd),
    ctrlKey: !!(m && m.ctrl) });
  const firePointer = (type, el, extra = {}) => el.dispatchEvent(new PointerEvent(type, Object.assign({
    pointerId: 7001, pointerType: "mouse", isPrimary: true, width: 1, height: 1,
    pressure: pointer.buttons ? 0.5 : 0, clientX: pointer.x, clientY: pointer.y, screenX: pointer.x,
    screenY: pointer.y, buttons: pointer.buttons, bubbles: true, composed: true, cancelable: true }, extra)));
  const hoverTo = (el) => {
    if (el === pointer.hover) return;
    const before = pointer.hover && pointer.hover.isConnected ? pointer.hover : null;
    const oldChain = before ? chain(before) : [];
    const newChain = el ? chain(el) : [];
    if (before) {
      firePointer("pointerout", before);
      for (const e of oldChain) if (!newChain.includes(e)) firePointer("pointerleave", e, { bubbles: false });
    }
    if (el) {
      firePointer("pointerover", el);
      for (const e of newChain.slice().reverse()) if (!oldChain.includes(e)) firePointer("pointerenter", e, { bubbles: false });
    }
    pointer.hover = el;
  };
  const drawPointer = () => {
    if (arrow) { arrow.style.left = pointer.x + "px"; arrow.style.top = pointer.y + "px"; }
  };
  const pressedNow = () => {
    if (pointer.pressed && !pointer.pressed.isConnected && pointer.pressAt)
      pointer.pressed = at(pointer.pressAt.x, pointer.pressAt.y);
    return pointer.pressed;
  };
  const move = ({ x, y } = {}) => {
    pointer.x = x; pointer.y = y;
    drawPointer();
    const under = at(x, y);
    if (!pointer.buttons) hoverTo(under);
    const target = pressedNow() || under;
    if (!target) return { ok: false, why: "nothing under the pointer" };
    firePointer("pointermove", target);
    return { ok: true, on: describe(target) };
  };
  const down = ({ x, y, shift = false, right = false, mods = null } = {}) => {
    pointer.x = x; pointer.y = y;
    drawPointer();
    const el = at(x, y);
    if (!el) return { ok: false, why: "nothing under the pointer" };
    hoverTo(el);
    pointer.buttons = right ? 2 : 1;
    pointer.button = right ? 2 : 0;
    pointer.pressed = el;
    pointer.pressAt = { x, y };
    const m = modsOf(mods);
    if (shift) m.shiftKey = true;
    firePointer("pointerdown", el, Object.assign({ button: pointer.button }, m));
    if (!right && isField(el)) el.focus();
    note("press", { x, y, on: describe(el) });
    return { ok: true, on: describe(el) };
  };
  const up = ({ x, y, mods = null } = {}) => {
    pointer.x = x; pointer.y = y;
    drawPointer();
    const pressed = pressedNow();
    const under = at(x, y);
    const target = pressed || under;
    const wasRight = pointer.button === 2;
    pointer.buttons = 0;
    let click = 0;
    if (target) firePointer("pointerup", target, Object.assign({ button: pointer.button }, modsOf(mods)));
    if (pressed && under && (under === pressed || pressed.contains(under))) {
      const init = Object.assign({ bubbles: true, composed: true, cancelable: true, clientX: x, clientY: y,
        button: pointer.button }, modsOf(mods));
      if (wasRight) pressed.dispatchEvent(new MouseEvent("contextmenu", init));
      else {
        const last = pointer.lastClick;
        click = last && Date.now() - last.t < 500 && Math.hypot(x - last.x, y - last.y) < 4 ? last.n + 1 : 1;
        pointer.lastClick = { t: Date.now(), x, y, n: click };
        pressed.dispatchEvent(new MouseEvent("click", Object.assign({ detail: click }, init)));
        if (click === 2) pressed.dispatchEvent(new MouseEvent("dblclick", Object.assign({ detail: 2 }, init)));
      }
    }
    pointer.pressed = null;
    pointer.pressAt = null;
    note("release", { x, y, click });
    return { ok: true, click };
  };
  const wheel = ({ x, y, dy = 0, dx = 0, ctrl = false, shift = false, alt = false, cmd = false } = {}) => {
    const el = at(x, y);
    if (!el) return { ok: false, why: "nothing under the pointer" };
    el.dispatchEvent(new WheelEvent("wheel", { deltaX: dx, deltaY: dy, deltaMode: 0, clientX: x, clientY: y,
      ctrlKey: ctrl, shiftKey: shift, altKey: alt, metaKey: cmd, bubbles: true, composed: true, cancelable: true }));
    note("wheel", { x, y, dy, dx });
    return { ok: true, on: describe(el) };
  };
  const choose = ({ x, y, option } = {}) => {
    let el = at(x, y);
    while (el && el.tagName !== "SELECT") el = parentOf(el);
    if (!el) return { ok: false, why: "that is not a menu (a select)" };
    const want = String(option).toLowerCase();
    const options = Array.from(el.options);
    const hit = options.find((o) => words(o).toLowerCase() === want || o.value.toLowerCase() === want) ||
      options.find((o) => words(o).toLowerCase().startsWith(want));
    if (!hit) return { ok: false, why: 'the menu has no "' + option + '" (it has: ' + options.map(words).join(", ") + ")" };
    el.value = hit.value;
    el.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
    el.dispatchEvent(new Event("change", { bubbles: true, composed: true }));
    return { ok: true, option: words(hit), value: hit.value };
  };
  const drop = ({ x, y, name, b64, type: mime = "audio/midi" } = {}) => {
    const el = at(x, y);
    if (!el) return { ok: false, why: "nothing under the pointer" };
    const bytes = Uint8Array.from(atob(b64 || ""), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], name, { type: mime }));
    const init = { dataTransfer: data, clientX: x, clientY: y, bubbles: true, composed: true, cancelable: true };
    el.dispatchEvent(new DragEvent("dragenter", init));
    el.dispatchEvent(new DragEvent("dragover", init));
    const taken = !el.dispatchEvent(new DragEvent("drop", init));
    return { ok: true, taken, types: Array.from(data.types), on: describe(el) };
  };

  // ---- locate
  const plates = () => deepAll(".rg-plate[data-module]").filter(shown).map((el) => {
    const label = el.getAttribute("aria-label") || "";
    const slot = (label.match(/Slot ([A-P])/) || [])[1] || "";
    const product = (label.match(/Product ([^.]*)/) || [])[1] || "";
    return { el, id: el.getAttribute("data-module"), slot, product: product.trim() };
  });
  const findModule = (name) => {
    const all = plates();
    const n = String(name).toLowerCase();
    let hits = all.filter((p) => p.id.toLowerCase() === n || p.slot.toLowerCase() === n);
    if (!hits.length) {
      const bare = n.replace(/^korvel /, "");
      hits = all.filter((p) => p.product.toLowerCase().replace(/^korvel /, "").startsWith(bare));
    }
    if (hits.length > 1)
      throw new Error('"' + name + '" is more than one module (' + hits.map((p) => p.slot + " " + p.product).join(", ") +
        "): say which by slot letter");
    if (!hits.length)
      throw new Error('no module "' + name + '" is in the rack (it holds: ' +
        (all.map((p) => p.slot + " " + p.product + " (" + p.id + ")").join(", ") || "none") + ")");
    return hits[0];
  };
  const pickAmong = (els, wanted, keyOf, kind) => {
    const w = String(wanted).toLowerCase();
    const exact = els.filter((el) => (keyOf(el) || "").toLowerCase() === w);
    if (exact.length === 1) return exact[0];
    const hits = exact.length ? exact : els.filter((el) => (el.getAttribute("aria-label") || "").toLowerCase().startsWith(w));
    if (hits.length === 1) return hits[0];
    if (hits.length > 1) throw new Error('"' + wanted + '" is ' + hits.length + " " + kind + ': name the module too (module: "a")');
    throw new Error("no " + kind.replace(/s$/, "") + ' "' + wanted + '" is showing (the ' + kind + " showing: " +
      (els.map((el) => (el.getAttribute("aria-label") || "").split(",")[0].slice(0, 60)).join(", ") || "none") + ")");
  };
  const locate = (target = {}) => {
    let el = null;
    let plate = false;
    const mod = target.module !== undefined && target.module !== null ? findModule(target.module) : null;
    const within = (sel, attr) => deepAll(sel).filter(shown)
      .filter((e) => !mod || (e.getAttribute(attr) || "").startsWith(mod.id + (attr === "data-end" ? "" : ".")));
    if (target.control !== undefined) {
      el = pickAmong(within(".rg-fctl[data-key], .rg-tctl[data-key]", "data-key"), target.control,
        (e) => e.getAttribute("data-key"), "controls");
    } else if (target.jack !== undefined) {
      const jw = (e) => (e.getAttribute("data-end") || "").replace(/^[^:]*:/, "").replace(/[.:]/g, " ");
      const jacks = within(".rg-fjack[data-end]", "data-end");
      const w = String(target.jack).toLowerCase();
      const byWords = jacks.filter((e) => jw(e).toLowerCase() === w);
      el = byWords.length === 1 ? byWords[0] : pickAmong(jacks, target.jack, (e) => e.getAttribute("data-end"), "jacks");
    } else if (mod) {
      el = mod.el;
      plate = true;
    } else if (target.button !== undefined) {
      const w = String(target.button).toLowerCase();
      const buttons = deepAll("button").filter(shown);
      el = buttons.find((b) => words(b).toLowerCase() === w) ||
        buttons.find((b) => (b.getAttribute("aria-label") || "").toLowerCase().startsWith(w));
      if (!el) throw new Error('no key "' + target.button + '" is showing (the keys showing: ' +
        Array.from(new Set(buttons.map(words).filter(Boolean))).slice(0, 40).join(", ") + ")");
    } else if (target.selector !== undefined) {
      el = deepAll(target.selector).filter(shown)[target.nth || 0];
      if (!el) throw new Error("nothing showing matches " + target.selector);
    } else if (target.text !== undefined) {
      el = deepAll("*").filter((e) => shown(e) && !e.children.length && words(e) === target.text)[target.nth || 0];
      if (!el) throw new Error('no element reads "' + target.text + '"');
    } else if (Array.isArray(target.at)) {
      return where(target.at[0], target.at[1], at(target.at[0], target.at[1]), null);
    } else if (Array.isArray(target.frac)) {
      const x = target.frac[0] * innerWidth, y = target.frac[1] * innerHeight;
      return where(x, y, at(x, y), null);
    } else {
      throw new Error("a target needs one of: button, control, jack, module, selector, text, at, frac");
    }
    const r = rectOf(el);
    let x = r.x + r.w / 2 + (target.dx || 0);
    let y = r.y + r.h / 2 + (target.dy || 0);
    if (plate && target.dy === undefined) y = r.y + Math.min(10, r.h / 8);
    return where(x, y, el, r);
  };
  const where = (x, y, el, rect) => {
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight)
      return { ok: false, outside: true, x, y, why: "that is outside the window as the rack is framed now: fit the rig first (the palette's `fit`, or H), or scroll it into view" };
    const vn = el && el.getAttribute("aria-valuenow");
    return { ok: true, rect: rect || (el ? rectOf(el) : null), x, y, on: describe(el),
      key: el ? el.getAttribute("data-key") || el.getAttribute("data-end") || el.getAttribute("data-module") : null,
      value: vn === null || vn === undefined ? null : Number(vn) };
  };

  // ---- Demo mode
  const begin = (opts = {}) => {
    journal = [];
    stopped = false;
    if (opts.guard !== false) {
      const guard = (e) => {
        if (!e.isTrusted) return;
        if (e.type === "keydown" && e.key === "Escape") { stopped = true; note("stopped"); return; }
        e.stopImmediatePropagation();
        e.preventDefault();
      };
      for (const t of ["keydown", "keyup", "keypress", "pointerdown", "pointermove", "pointerup", "mousedown",
        "mousemove", "mouseup", "click", "contextmenu", "wheel"]) {
        window.addEventListener(t, guard, { capture: true, passive: false });
        cleanups.push(() => window.removeEventListener(t, guard, { capture: true }));
      }
    }
    const onVis = () => note("visibility", { state: document.visibilityState });
    document.addEventListener("visibilitychange", onVis);
    cleanups.push(() => document.removeEventListener("visibilitychange", onVis));
    const host = deep("korvel-rack-ui-roadie");
    if (host) {
      const onRun = (e) => note("run", { detail: e.detail === undefined ? null : e.detail });
      host.addEventListener("roadierun", onRun);
      cleanups.push(() => host.removeEventListener("roadierun", onRun));
      let wasOpen = palette().open;
      let lastSaid = null;
      const timer = setInterval(() => {
        const p = palette();
        if (p.open !== wasOpen) { note(p.open ? "shown" : "hidden"); wasOpen = p.open; }
        const said = p.said ? p.said.text : null;
        if (said && said !== lastSaid) note("said", { text: said, kind: p.said.kind });
        lastSaid = said;
      }, 100);
      cleanups.push(() => clearInterval(timer));
    }
    overlay = document.createElement("div");
    overlay.setAttribute("data-rack-agent", "overlay");
    overlay.style.cssText = "position:fixed;inset:0;pointer-events:none;z-index:2147483647";
    arrow = document.createElement("div");
    arrow.style.cssText = "position:absolute;width:0;height:0;border-left:7px solid transparent;" +
      "border-right:7px solid transparent;border-bottom:18px solid #fff;transform:rotate(-30deg);" +
      "filter:drop-shadow(0 0 1px #000)";
    if (opts.pointer === false) arrow.style.display = "none";
    badge = document.createElement("div");
    badge.style.cssText = "position:absolute;right:24px;bottom:24px;padding:8px 14px;border-radius:8px;" +
      "background:rgba(0,0,0,.75);color:#fff;font:600 22px sans-serif;display:none";
    if (opts.badge === false) badge.style.visibility = "hidden";
    overlay.append(arrow, badge);
    document.documentElement.appendChild(overlay);
    drawPointer();
    return { ok: true };
  };
  const end = () => {
    while (cleanups.length) { try { cleanups.pop()(); } catch (e) { /* already gone */ } }
    if (pointer.buttons) { try { up({ x: pointer.x, y: pointer.y }); } catch (e) { /* nothing held */ } }
    if (overlay) overlay.remove();
    overlay = arrow = badge = null;
    const events = journal || [];
    journal = null;
    return { events, stopped };
  };
  const ping = () => ({ ok: true, version: VERSION, stopped, demo: !!journal });
  const reload = () => { setTimeout(() => location.reload(), 0); return { ok: true }; };

  const functions = { palette, state, text, view, outline, key, type, move, down, up, wheel, choose, drop, locate,
    begin, end, ping, reload };
  const api = {
    version: VERSION,
    extend: (more) => Object.assign(functions, more || {}),
    tools: { deepAll, deep, shown, rectOf, words, note },
    end,
    call: (name, args) => {
      try {
        const f = functions[name];
        if (typeof f !== "function") throw new Error("the page agent has no " + name);
        const value = f(args || {});
        return JSON.stringify({ ok: true, value: value === undefined ? null : value });
      } catch (e) {
        return JSON.stringify({ ok: false, error: String(e && e.message ? e.message : e) });
      }
    },
  };
  window.__rackDemo = api;
  return "installed";
})()
