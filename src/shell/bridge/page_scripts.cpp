// SPDX-License-Identifier: MIT
// The page script of the page bridge: it lives in the page's own world and gives it
// `window.orvanta`. It speaks to no engine: it talks to the relay (relay_scripts.cpp) through DOM
// CustomEvents on the top document carrying JSON text (objects do not cross script worlds; text
// does), and the relay alone holds the engine's native message handler. Frames do not get either
// script, and a frame of another origin cannot reach the top document, so it has no route to the
// native side.
#include <string>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::bridge {

namespace {

// Holds the JavaScript that gives a page its bridge object, and hands it out in variants that
// differ only in how asset addresses get their key. In the script, each API function builds a
// small message, and send() numbers it, files its promise under that number and dispatches it as
// JSON text. A reply event carrying the same number settles the promise. The C++ functions after
// the literal return it unchanged or swap the body of its assetKey function, and asset_key_script
// supplies the value that the handed-key variant reads.
constexpr std::string_view kPageScript = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, 'orvanta')) return;
  // Taken now, before any page script can replace them.
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const keys = Object.keys;
  const ErrorType = Error;
  const getPrototype = Object.getPrototypeOf;
  const ObjectPrototype = Object.prototype;
  const later = window.setTimeout.bind(window);
  const now = performance.now.bind(performance);
  const randomWords = crypto.getRandomValues.bind(crypto);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  // A request holding a text longer than a piece goes out in pieces, encoded a piece at a time
  // with the page's frames drawn in between: encoding and sending a file's content in one block
  // would stop the page for as long as that takes. Requests after it wait for its last piece, so
  // they still arrive in the order they were made.
  const PIECE = 1 << 20;  // characters
  const FRAME_SHARE = 8;  // milliseconds of encoding between two chances to draw
  // Stands for a long text in the request's JSON until its pieces take its place; no page value
  // can be equal to it, since the page never sees the random part.
  const placeholder = (function () {
    const words = randomWords(new Uint32Array(4));
    let text = 'orvanta-piece-';
    for (let i = 0; i < words.length; ++i) text += words[i].toString(16) + '-';
    return text;
  })();
  let waiting = 0;  // requests being sent in pieces, or waiting for one that is
  let sent = Promise.resolve();

  // The long texts among the plain argument object's own values, if any.
  function longTexts(args) {
    if (args === null || typeof args !== 'object') return null;
    const prototype = getPrototype(args);
    if (prototype !== ObjectPrototype && prototype !== null) return null;
    let found = null;
    const names = keys(args);
    for (let i = 0; i < names.length; ++i) {
      const value = args[names[i]];
      if (names[i] === 'toJSON') return null;
      if (typeof value === 'string' && value.length > PIECE) (found = found || []).push(names[i]);
    }
    return found;
  }

  function sendText(text) {
    dispatch.call(doc, new Custom('orvanta:request', { detail: text }));
  }

  // The request's JSON text, sent in pieces; each long text is cut between whole characters.
  async function sendInPieces(framed, names) {
    const texts = [];
    const args = {};
    const argNames = keys(framed.args);
    for (let i = 0; i < argNames.length; ++i) args[argNames[i]] = framed.args[argNames[i]];
    for (let i = 0; i < names.length; ++i) {
      texts.push(args[names[i]]);
      args[names[i]] = placeholder + i;
    }
    framed.args = args;
    const outline = stringify(framed);
    let carry = '';
    let at = 0;
    let since = now();
    for (let i = 0; i < texts.length; ++i) {
      const quoted = '"' + placeholder + i + '"';
      const where = outline.indexOf(quoted, at);
      carry += outline.slice(at, where) + '"';
      at = where + quoted.length;
      const text = texts[i];
      for (let begin = 0; begin < text.length;) {
        let end = Math.min(begin + PIECE, text.length);
        const last = text.charCodeAt(end - 1);
        if (end < text.length && last >= 0xD800 && last <= 0xDBFF) --end;  // keep a surrogate pair whole
        const encoded = stringify(text.slice(begin, end));
        dispatch.call(doc, new Custom('orvanta:request-piece', { detail: carry + encoded.slice(1, -1) }));
        carry = '';
        begin = end;
        if (now() - since > FRAME_SHARE) {
          await new Promise(function (resume) { later(resume, 0); });
          since = now();
        }
      }
      carry = '"';
    }
    sendText(carry + outline.slice(at));
  }

  function send(message) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      // The id goes first, so the relay can read it without parsing a large request whole.
      const framed = { id: id };
      const names = keys(message);
      for (let i = 0; i < names.length; ++i) framed[names[i]] = message[names[i]];
      const long = longTexts(framed.args);
      if (waiting === 0 && long === null) {
        let text;
        try {
          text = stringify(framed);
        } catch (error) {
          reject(error);
          return;
        }
        pending.set(id, { resolve: resolve, reject: reject });
        sendText(text);
        return;
      }
      ++waiting;
      sent = sent.then(function () {
        pending.set(id, { resolve: resolve, reject: reject });
        return long === null ? sendText(stringify(framed)) : sendInPieces(framed, long);
      }).catch(function (error) {
        pending.delete(id);
        reject(error);
      }).then(function () {
        --waiting;
      });
    });
  }

  // A text answer arrives as the string itself, in an orvanta:reply-text event just before the
  // orvanta:reply that names its call: no JSON to parse, however long the text.
  let text = null;
  addListener.call(doc, 'orvanta:reply-text', function (event) {
    if (typeof event.detail === 'string') text = event.detail;
  });

  addListener.call(doc, 'orvanta:reply', function (event) {
    const received = text;
    text = null;
    if (typeof event.detail !== 'string') return;
    let answer;
    try { answer = parse(event.detail); } catch (error) { return; }
    const waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if (!answer.ok) waiting.reject(new ErrorType(String(answer.error)));
    else if (answer.text === true) waiting.resolve(received);
    else waiting.resolve(answer.value === undefined ? null : answer.value);
  });

  addListener.call(doc, 'orvanta:event', function (event) {
    if (typeof event.detail !== 'string') return;
    let message;
    try { message = parse(event.detail); } catch (error) { return; }
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const handler of handlers.slice()) {
      try {
        handler({ event: message.event, payload: message.payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    }
  });

  function unlisten(name, handler) {
    const handlers = listeners.get(name);
    if (!handlers) return;
    const index = handlers.indexOf(handler);
    if (index >= 0) handlers.splice(index, 1);
    if (handlers.length === 0) listeners.delete(name);
  }

  const orvanta = {
    invoke: function (command, args) {
      return send({ kind: 'invoke', command: command, args: args === undefined ? {} : args });
    },
    event: Object.freeze({
      listen: function (name, handler) {
        if (typeof handler !== 'function') {
          return Promise.reject(new TypeError('orvanta.event.listen needs a handler function'));
        }
        return send({ kind: 'listen', event: name }).then(function () {
          if (!listeners.has(name)) listeners.set(name, []);
          listeners.get(name).push(handler);
          return function () { unlisten(name, handler); };
        });
      },
      emit: function (name, payload) {
        return send({ kind: 'emit', event: name, payload: payload === undefined ? null : payload });
      },
      unlisten: function (name, handler) {
        unlisten(name, handler);
        return Promise.resolve();
      },
    }),
  };
  // ---- Built-in facilities (see docs/bridge.md): each function sends one facility request.
  const Uint8 = Uint8Array;
  const BufferType = ArrayBuffer;
  const Encoder = TextEncoder;
  const fromCharCode = String.fromCharCode;
  const toBase64Text = window.btoa.bind(window);
  const fromBase64Text = window.atob.bind(window);
  // The engine's own base64 coding where it has it: a large file's bytes then need no loop here.
  const nativeFromBase64 = typeof Uint8.fromBase64 === 'function' ? Uint8.fromBase64 : null;
  const nativeToBase64 = typeof Uint8.prototype.toBase64 === 'function' ? Uint8.prototype.toBase64 : null;
  // Every byte outside the unreserved characters escaped, as the shell writes asset addresses.
  const encodeSegment = function (segment) {
    return encodeURIComponent(segment).replace(/[!'()*]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase();
    });
  };
  function call(facility, operation, args) {
    return send({ kind: 'facility', facility: facility, operation: operation, args: args || {} });
  }
  // Bytes cross as base64 text.
  function toBase64(data) {
    let bytes;
    if (typeof data === 'string') bytes = new Encoder().encode(data);
    else if (data instanceof BufferType) bytes = new Uint8(data);
    else if (BufferType.isView(data)) bytes = new Uint8(data.buffer, data.byteOffset, data.byteLength);
    else if (Array.isArray(data)) bytes = Uint8.from(data);
    else throw new TypeError('expected bytes: a Uint8Array, an ArrayBuffer, an array of numbers or a text');
    if (nativeToBase64) return nativeToBase64.call(bytes);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return toBase64Text(binary);
  }
  function fromBase64(text) {
    if (nativeFromBase64) return nativeFromBase64.call(Uint8, text);
    const binary = fromBase64Text(text);
    const bytes = new Uint8(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  // op('fs', 'read_dir', (path) => ({ path })): positional page arguments become named ones.
  function op(facility, operation, toArgs) {
    return function () {
      let args;
      try { args = toArgs ? toArgs.apply(null, arguments) : {}; } catch (error) { return Promise.reject(error); }
      return call(facility, operation, args);
    };
  }
  function camel(name) { return name.replace(/_([a-z])/g, function (m, c) { return c.toUpperCase(); }); }
  // Operations without arguments: queries, and the refused ones (which answer with their error).
  function plain(api, facility, operations) {
    for (const operation of operations) api[camel(operation)] = op(facility, operation);
    return api;
  }
  const path = function (p) { return { path: p }; };
  const fromTo = function (from, to) { return { from: from, to: to }; };
  const withRecursive = function (p, options) { return { path: p, recursive: !!(options && options.recursive) }; };
  const dialogArgs = function (options) {
    const o = options || {};
    return { multiple: !!o.multiple, directory: !!o.directory, filters: o.filters === undefined ? null : o.filters,
             default_path: o.defaultPath === undefined ? null : o.defaultPath,
             title: o.title === undefined ? null : o.title };
  };
  orvanta.app = Object.freeze(plain({}, 'app', ['get_name', 'get_version', 'get_shell_version', 'hide', 'show']));
  orvanta.fs = Object.freeze({
    readFile: function (p) { return call('fs', 'read_file', { path: p }).then(fromBase64); },
    readTextFile: op('fs', 'read_text_file', path),
    writeFile: op('fs', 'write_file', function (p, data) { return { path: p, data: toBase64(data) }; }),
    writeTextFile: op('fs', 'write_text_file', function (p, text) { return { path: p, contents: text }; }),
    readDir: op('fs', 'read_dir', path),
    copyFile: op('fs', 'copy_file', fromTo),
    createDir: op('fs', 'create_dir', withRecursive),
    removeDir: op('fs', 'remove_dir', withRecursive),
    removeFile: op('fs', 'remove_file', path),
    rename: op('fs', 'rename', fromTo),
    exists: op('fs', 'exists', path),
  });
  // "/<key>" in the pages under the access rule; without it the shell answers 403.
  const assetKey = function () { return ''; };
  orvanta.asset = Object.freeze({
    url: function (p) {
      if (typeof p !== 'string' || p.charAt(0) !== '/') throw new TypeError('orvanta.asset.url needs an absolute path');
      return 'orvanta-asset://localhost' + assetKey() + p.split('/').map(encodeSegment).join('/');
    },
  });
  orvanta.dialog = Object.freeze(plain({
    open: op('dialog', 'open', dialogArgs),
    save: op('dialog', 'save', function (options) {
      const args = dialogArgs(options);
      delete args.multiple;
      delete args.directory;
      return args;
    }),
  }, 'dialog', ['message', 'ask', 'confirm']));
  orvanta.shell = Object.freeze(plain({ open: op('shell', 'open', function (link) { return { link: link }; }) },
    'shell', ['execute', 'spawn', 'execute_sidecar', 'write_stdin', 'kill']));
  orvanta.window = Object.freeze(plain({}, 'window', [
    'inner_size', 'outer_size', 'inner_position', 'outer_position', 'scale_factor', 'current_monitor',
    'primary_monitor', 'available_monitors', 'title', 'theme', 'is_maximized', 'is_minimized', 'is_fullscreen',
    'is_focused', 'is_visible', 'is_decorated', 'is_resizable',
    // Refused: only the shell changes windows.
    'create', 'center', 'set_size', 'set_min_size', 'set_max_size', 'set_position', 'set_title', 'show', 'hide',
    'close', 'set_focus', 'maximize', 'unmaximize', 'toggle_maximize', 'minimize', 'unminimize', 'set_fullscreen',
    'set_resizable', 'set_decorations', 'set_always_on_top', 'set_icon', 'set_cursor_icon', 'set_cursor_position',
    'set_cursor_visible', 'set_cursor_grab', 'set_skip_taskbar', 'start_dragging', 'print',
    'request_user_attention']));
  orvanta.notification = Object.freeze(plain({}, 'notification',
    ['is_permission_granted', 'request_permission', 'send_notification']));
  Object.defineProperty(window, 'orvanta', { value: Object.freeze(orvanta), enumerable: true });
})();
)JS";

}  // namespace

// The view refers to a string literal and stays valid for the whole run of the program. In this
// variant assetKey returns an empty text, so the path "/pics/a b.png" gives an address ending in
// "/pics/a%20b.png" with no key segment in front.
std::string_view page_script() { return kPageScript; }

namespace {

// The page script with another body for its asset key function.
std::string page_script_with_key_from(std::string_view key_function) {
    // Has to match the assetKey line in kPageScript character for character, spaces included.
    // Change both together: if they differ, the search finds nothing and the variants come out as
    // the plain script, whose addresses carry no key.
    static constexpr std::string_view kEmptyKey = "const assetKey = function () { return ''; };";
    // A copy is needed because kPageScript is a read-only view of the literal.
    std::string script(kPageScript);
    const std::size_t at = script.find(kEmptyKey);
    // Without the check, replace would throw std::out_of_range for npos. Only the first occurrence
    // is swapped, so the line must appear once in the script.
    if (at != std::string::npos) script.replace(at, kEmptyKey.size(), key_function);
    return script;
}

}  // namespace

// Fixes the key in the script text itself, so a new key needs a newly built script. With the key
// "k1", the path "/pics/a.png" gives an address ending in "/k1/pics/a.png". The key goes verbatim
// between single quotes and is not passed through encodeSegment, so it must consist of characters
// that need no escaping in a JavaScript literal or in an address path.
std::string page_script_with_asset_key(std::string_view asset_key) {
    return page_script_with_key_from("const assetKey = function () { return '/" + std::string(asset_key) + "'; };");
}

// The script text is the same for every key, since the key is looked up on the global object. The
// lookup happens each time an address is built and not when the script starts, so asset_key_script
// may run before or after this script. Until it has run, or if the global holds something other
// than a string, addresses are built without a key segment.
std::string page_script_with_handed_asset_key() {
    return page_script_with_key_from(
        "const assetKey = function () { const key = globalThis.__orvantaAssetKey; "
        "return typeof key === 'string' ? '/' + key : ''; };");
}

// Counterpart of page_script_with_handed_asset_key: it sets the global that the variant's assetKey
// function reads, so it must run in the same script world as that page script. Running it again
// with another key affects addresses built from then on, while those already handed to the page
// keep the old key. JSON encoding supplies the quotes and escapes, so the key becomes a complete
// JavaScript string literal.
std::string asset_key_script(std::string_view asset_key) {
    return "globalThis.__orvantaAssetKey = " + to_json_text(nlohmann::json(std::string(asset_key))) + ";";
}

}  // namespace orvanta::shell::bridge
