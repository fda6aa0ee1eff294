// SPDX-License-Identifier: MIT
// The two scripts of the page bridge. The page script lives in the page's own world and gives
// it `window.orvanta`; the relay lives in an isolated world where the page cannot reach it and
// is the only holder of the native message handler. They talk through DOM CustomEvents on the
// top document carrying JSON text (objects do not cross script worlds; text does). Frames do
// not get either script, and a frame of another origin cannot reach the top document, so it has
// no route to the native side.
#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::bridge {

namespace {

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
  const ErrorType = Error;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function send(message) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      message.id = id;
      let text;
      try {
        text = stringify(message);
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Custom('orvanta:request', { detail: text }));
    });
  }

  addListener.call(doc, 'orvanta:reply', function (event) {
    if (typeof event.detail !== 'string') return;
    let answer;
    try { answer = parse(event.detail); } catch (error) { return; }
    const waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if (answer.ok) waiting.resolve(answer.value === undefined ? null : answer.value);
    else waiting.reject(new ErrorType(String(answer.error)));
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
  Object.defineProperty(window, 'orvanta', { value: Object.freeze(orvanta), enumerable: true });
})();
)JS";

constexpr std::string_view kRelayScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.orvanta;
  const doc = document;

  function answer(text) {
    doc.dispatchEvent(new CustomEvent('orvanta:reply', { detail: text }));
  }

  doc.addEventListener('orvanta:request', function (event) {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let id;
    try { id = JSON.parse(text).id; } catch (error) { return; }
    if (!Number.isSafeInteger(id)) return;
    handler.postMessage(text).then(function (value) {
      // The native side answers with the result's JSON text.
      answer('{"id":' + id + ',"ok":true,"value":' + value + '}');
    }, function (error) {
      const message = error && error.message !== undefined ? error.message : error;
      answer(JSON.stringify({ id: id, ok: false, error: String(message) }));
    });
  });

  globalThis.__orvantaDeliver = function (text) {
    doc.dispatchEvent(new CustomEvent('orvanta:event', { detail: text }));
  };
})();
)JS";

}  // namespace

std::string_view page_script() { return kPageScript; }
std::string_view relay_script() { return kRelayScript; }

}  // namespace orvanta::shell::bridge
