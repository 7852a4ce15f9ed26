(function shim(write, script, session) {
'use strict';
// Turns a bare JavaScriptCore global object into one that behaves like
// Node.js for what blocks in Org files do. A block either gets exactly what
// node would print, or it is refused: whatever cannot be reproduced records a
// refusal, which the host turns into "This block uses ..., which runs only in
// node." and which a block cannot undo by catching the error.

const ownText = shim.toString();
const G = globalThis;
const O = Object;
const R = Reflect;
const realProxy = G.Proxy;
const realQueueMicrotask = typeof G.queueMicrotask === 'function' ? G.queueMicrotask : null;
const realThen = Promise.prototype.then;
const FunctionToString = Function.prototype.toString;
const ObjectToString = Object.prototype.toString;
const hasOwn = Object.prototype.hasOwnProperty;
const isEnumerable = Object.prototype.propertyIsEnumerable;
const getOwnPropertyNames = O.getOwnPropertyNames;
const getOwnPropertySymbols = O.getOwnPropertySymbols;
const getOwnPropertyDescriptor = O.getOwnPropertyDescriptor;
const getOwnPropertyDescriptors = O.getOwnPropertyDescriptors;
const ownKeys = R.ownKeys;
const reflectDescriptor = R.getOwnPropertyDescriptor;
const objectKeys = O.keys;
const objectHasOwn = O.hasOwn;
const defineProperty = O.defineProperty;
const getPrototypeOf = O.getPrototypeOf;
const call = (fn, self, ...args) => R.apply(fn, self, args);
const tag = (v) => call(ObjectToString, v);

const state = {
  dead: false, error: undefined, refused: '', timers: [], seq: 0, now: Date.now(), draining: false,
  result: undefined, unshowable: false, outOfMemory: false,
};

// Errors the block's own code (or this shim, in node's words) made, by the
// error constructors: their text is the block's. Every other error comes
// from JavaScriptCore, in its own words, which are node's only where
// `nodeWording` knows them.
const madeHere = new WeakSet();
for (const name of ['Error', 'TypeError', 'RangeError', 'SyntaxError', 'ReferenceError', 'EvalError', 'URIError',
  'AggregateError']) {
  const real = G[name];
  if (typeof real !== 'function') continue;
  const made = (error) => {
    if (typeof error === 'object' && error !== null) madeHere.add(error);
    return error;
  };
  const wrapped = new realProxy(real, {
    construct(target, args, newTarget) { return made(R.construct(target, args, newTarget)); },
    apply(target, self, args) { return made(R.apply(target, self, args)); },
  });
  defineProperty(real.prototype, 'constructor', { value: wrapped, writable: true, configurable: true, enumerable: false });
  defineProperty(G, name, { value: wrapped, writable: true, configurable: true, enumerable: false });
}

function refuse(what) {
  if (state.refused === '') state.refused = what;
  throw new Error(what + " isn't available");
}

function lateRefusal() {
  if (state.refused === '') state.refused = 'a promise callback that prints or throws in a session';
}

function out(fd, text) {
  if (state.draining) {
    lateRefusal();
    return;
  }
  if (state.dead) return;
  write(fd, String(text).toWellFormed ? String(text).toWellFormed() : wellFormed(String(text)));
}

function wellFormed(text) {
  return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd');
}

// Guarded objects allow only their own members; anything else is refused
// by name, so a block never gets a silently different answer.
const guarded = new WeakMap();
function guard(name, target, members, extra) {
  const allowed = new Set(members.concat(extra || []));
  const check = (key) => {
    if (typeof key !== 'symbol' && !allowed.has(key)) refuse(name + '.' + String(key));
  };
  const handler = {
    get(t, key, receiver) { check(key); return R.get(t, key, receiver); },
    has(t, key) { check(key); return R.has(t, key); },
    set(t, key, value, receiver) { check(key); return R.set(t, key, value, receiver); },
    defineProperty(t, key, desc) { check(key); return R.defineProperty(t, key, desc); },
    deleteProperty(t, key) { check(key); return R.deleteProperty(t, key); },
    getOwnPropertyDescriptor(t, key) { check(key); return R.getOwnPropertyDescriptor(t, key); },
    ownKeys() { refuse('the members of ' + name); },
    getPrototypeOf() { refuse('the prototype of ' + name); },
    setPrototypeOf() { refuse('the prototype of ' + name); },
  };
  const proxy = new realProxy(target, handler);
  guarded.set(proxy, name);
  return proxy;
}

// Proxies made by blocks, so that inspect prints them as node does without
// running their traps: proxy -> [target, handler], or null once revoked.
const proxies = new WeakMap();
function Proxy(target, handler) {
  if (new.target === undefined) throw new TypeError("calling Proxy constructor without new is invalid");
  const proxy = new realProxy(target, handler);
  proxies.set(proxy, [target, handler]);
  return proxy;
}
Proxy.revocable = function revocable(target, handler) {
  const made = realProxy.revocable(target, handler);
  const proxy = made.proxy;
  proxies.set(proxy, [target, handler]);
  const revoke = made.revoke;
  return { proxy, revoke() { proxies.set(proxy, null); revoke(); } };
};

