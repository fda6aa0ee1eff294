// SPDX-License-Identifier: MIT
// The relay of the page bridge for WebKit engines: it lives in an isolated script world where the
// page cannot reach it, holds WebKit's native message handler (window.webkit.messageHandlers) and
// carries the page script's requests to it and answers and events back. Another engine needs a
// relay of its own that keeps the same DOM events and the same framing (relay_channel.hpp); the
// page script (page_scripts.cpp) stays as it is.
#include <string>

#include "shell/bridge/bridge.hpp"

namespace orvanta::shell::bridge {

namespace {

// Turns the page's DOM events into native messages, in the top frame alone, and native answers
// back into DOM events. Everything outgoing passes through post(), which holds messages until the
// document value is known. The two request listeners share `pieces`, a single slot, so a long
// request must end with its orvanta:request before another begins. Answers chain on `delivered`:
// one taken in parts delays those behind it, and a step that throws becomes an ok:false answer
// without breaking the chain. A framed id has at most 15 digits, so its match needs 30 of the 40
// characters sliced and the Number stays exact.
constexpr std::string_view kRelayScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.orvanta;
  const doc = document;

  // This document's value, which the shell hands over once the document has committed (it may
  // have done so before this script ran). Every message names it; until it has come, messages
  // wait here, in order.
  let documentValue = typeof globalThis.__orvantaDocument === 'string' ? globalThis.__orvantaDocument : null;
  let held = [];
  globalThis.__orvantaTakeDocument = function (value) {
    documentValue = value;
    const waiting = held;
    held = [];
    for (let i = 0; i < waiting.length; ++i) waiting[i]();
  };
  // `message(value)` makes what is posted.
  function post(message) {
    if (documentValue !== null && held.length === 0) return handler.postMessage(message(documentValue));
    return new Promise(function (resolve) {
      held.push(function () { resolve(handler.postMessage(message(documentValue))); });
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
  globalThis.__orvantaDeliver = function (value, text) {
    if (documentValue === null || value !== documentValue) return;
    doc.dispatchEvent(new CustomEvent('orvanta:event', { detail: text }));
  };
})();
)JS";

}  // namespace

// The view covers a string literal with static storage, so it stays valid for the whole program
// and costs no copy. The script must be evaluated where a message handler named orvanta is
// registered, since every post goes through it. It has to run once per document, before the page
// script sends: DOM events are not kept for late listeners, so an earlier request would be lost,
// and a second run would register the listeners again and post each request twice. The document
// value may come on either side: __orvantaDocument set beforehand is read at the start, and
// __orvantaTakeDocument called later releases what was held.
std::string_view relay_script() { return kRelayScript; }

}  // namespace orvanta::shell::bridge
