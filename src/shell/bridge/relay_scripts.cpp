// SPDX-License-Identifier: MIT
// The relays of the page bridge: they carry the page script's requests to the shell's native side
// and answers and events back, keeping the same DOM events and the same framing
// (relay_channel.hpp) whatever the engine. One body, after one of two transports: WebKit's, in an
// isolated script world where the page cannot reach it, holding WebKit's native message handler
// (window.webkit.messageHandlers); and WebView2's, in the page's world, over
// window.chrome.webview. The page script (page_scripts.cpp) is the same for both.
#include <string>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::bridge {

namespace {

// Each relay begins with its engine's transport: `send(message)` posts a request's text (a
// string) or an object ({ piece, document }, { part, index, document }) and gives a promise of the
// native answer; `expose(name, f)` puts one of the relay's two entry points on the global object,
// where the shell's scripts call it.
constexpr std::string_view kWebKitTransport = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  // WebKit's message handler answers each message itself. The relay's world is its own: the page
  // can reach neither the handler nor these entry points.
  const handler = window.webkit.messageHandlers.orvanta;
  function send(message) { return handler.postMessage(message); }
  function expose(name, entry) { globalThis[name] = entry; }
)JS";

// WebView2 has no isolated worlds: the relay runs in the page's own, before any of the page's
// scripts, and takes the channel and what it calls then. Messages go out as strings
// ("r<n>:<document value><request>", "p<n>:<document value>:<piece>"); each is answered by the
// shell with "<n>:1<JSON text>" or "<n>:0<error text>" (webview2_relay_answer).
constexpr std::string_view kWebView2Transport = R"JS((function () {
  'use strict';
  if (window.top !== window || !window.chrome || !window.chrome.webview) return;
  const channel = window.chrome.webview;
  const postNative = channel.postMessage.bind(channel);
  const waiting = new Map();
  const ErrorType = Error;
  let nextMessage = 1;
  channel.addEventListener('message', function (event) {
    const data = event.data;
    if (typeof data !== 'string') return;
    const colon = data.indexOf(':');
    const number = Number(data.slice(0, colon));
    const answered = waiting.get(number);
    if (colon < 1 || answered === undefined) return;
    waiting.delete(number);
    if (data.charAt(colon + 1) === '1') answered.resolve(data.slice(colon + 2));
    else answered.reject(new ErrorType(data.slice(colon + 2)));
  });
  function send(message) {
    const number = nextMessage++;
    let text;
    if (typeof message === 'string') text = 'r' + number + ':' + message;
    else if (message.piece !== undefined) text = 'p' + number + ':' + message.document + ':' + message.piece;
    else return Promise.reject(new ErrorType('answers are not taken in parts here'));
    return new Promise(function (resolve, reject) {
      waiting.set(number, { resolve: resolve, reject: reject });
      postNative(text);
    });
  }
  // Fixed, so that no later script of the page replaces them.
  function expose(name, entry) {
    Object.defineProperty(globalThis, name, { value: entry, writable: false, configurable: false });
  }
)JS";

constexpr std::string_view kRelayEnd = "})();\n";

constexpr std::string_view kRelayBody = R"JS(
  const doc = document;

  // This document's value, which the shell hands over once the document has committed (it may
  // have done so before this script ran). Every message names it; until it has come, messages
  // wait here, in order.
  let documentValue = typeof globalThis.__orvantaDocument === 'string' ? globalThis.__orvantaDocument : null;
  let held = [];
  expose('__orvantaTakeDocument', function (value) {
    documentValue = value;
    const waiting = held;
    held = [];
    for (let i = 0; i < waiting.length; ++i) waiting[i]();
  });
  // `message(value)` makes what is posted.
  function post(message) {
    if (documentValue !== null && held.length === 0) return send(message(documentValue));
    return new Promise(function (resolve) {
      held.push(function () { resolve(send(message(documentValue))); });
    });
  }

  function answer(text) {
    doc.dispatchEvent(new CustomEvent('orvanta:reply', { detail: text }));
  }

  // Requests from the page script start with their id.
  const framing = /^\{"id":([0-9]{1,15}),"kind":"/;

  // The pieces of a long request but its last go to the shell as { piece }; the id is read from
  // the first. A first piece without it is not sent, nor is the rest of that request.
  let pieces = null;
  doc.addEventListener('orvanta:request-piece', function (event) {
    const text = event.detail;
    if (typeof text !== 'string') return;
    if (pieces === null) {
      const framed = framing.exec(text.slice(0, 40));
      pieces = { id: framed ? Number(framed[1]) : null };
    }
    if (pieces.id !== null) post(function (value) { return { piece: text, document: value }; }).catch(function () {});
  });

  doc.addEventListener('orvanta:request', function (event) {
    const text = event.detail;
    const started = pieces;
    pieces = null;
    if (typeof text !== 'string') return;
    let id;
    if (started !== null) {
      id = started.id;
    } else {
      // Others are parsed whole for their id.
      const framed = framing.exec(text.slice(0, 40));
      if (framed) id = Number(framed[1]);
      else try { id = JSON.parse(text).id; } catch (error) { return; }
    }
    if (!Number.isSafeInteger(id)) return;
    post(function (value) { return value + text; }).then(function (value) {
      inTurn(id, function () { return deliver(id, value); });
    }, function (error) {
      inTurn(id, function () { fail(id, error); });
    });
  });

  function fail(id, error) {
    const message = error && error.message !== undefined ? error.message : error;
    answer(JSON.stringify({ id: id, ok: false, error: String(message) }));
  }

  // Answers go to the page in the order the shell sent them, also while a long one is still
  // being taken in parts.
  let delivered = Promise.resolve();
  function inTurn(id, step) {
    delivered = delivered.then(step).catch(function (error) { fail(id, error); });
  }

  function deliver(id, value) {
    if (typeof value === 'string') {
      // The native side answers with the result's JSON text...
      answer('{"id":' + id + ',"ok":true,"value":' + value + '}');
      return undefined;
    }
    if (value.parts === undefined) return giveText(id, value.text);
    // ...or, for a very long text, with { parts, count }: asked for one part at a time.
    let whole = '';
    let index = 0;
    function next() {
      if (index === value.count) return giveText(id, whole);
      const asked = index++;
      return post(function (own) { return { part: value.parts, index: asked, document: own }; }).then(function (part) {
        whole += part;
        return next();
      });
    }
    return next();
  }

  // ...or, for a long text, with { text }: the string itself, which goes to the page unchanged
  // just before the answer that names it.
  function giveText(id, text) {
    doc.dispatchEvent(new CustomEvent('orvanta:reply-text', { detail: text }));
    answer('{"id":' + id + ',"ok":true,"text":true}');
  }

  // Only events judged for this document: one sent for the document before it is dropped.
  expose('__orvantaDeliver', function (value, text) {
    if (documentValue === null || value !== documentValue) return;
    doc.dispatchEvent(new CustomEvent('orvanta:event', { detail: text }));
  });
)JS";

}  // namespace

std::string relay_script() { return std::string(kWebKitTransport) + std::string(kRelayBody) + std::string(kRelayEnd); }

std::string webview2_relay_script() {
    return std::string(kWebView2Transport) + std::string(kRelayBody) + std::string(kRelayEnd);
}

}  // namespace orvanta::shell::bridge
