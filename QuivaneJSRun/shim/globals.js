// The global object as node shows it.
const nodeGlobals = ['AbortController', 'AbortSignal', 'AsyncDisposableStack', 'atob', 'Blob', 'BroadcastChannel',
  'btoa', 'Buffer', 'ByteLengthQueuingStrategy', 'clearImmediate', 'CloseEvent', 'CompressionStream',
  'CountQueuingStrategy', 'Crypto', 'crypto', 'CryptoKey', 'CustomEvent', 'DecompressionStream', 'DisposableStack',
  'DOMException', 'ErrorEvent', 'Event', 'EventTarget', 'fetch', 'File', 'FormData', 'Headers', 'localStorage',
  'MessageChannel', 'MessageEvent', 'MessagePort', 'Navigator', 'navigator', 'Performance', 'performance',
  'PerformanceEntry', 'PerformanceMark', 'PerformanceMeasure', 'PerformanceObserver',
  'PerformanceObserverEntryList', 'PerformanceResourceTiming', 'QuotaExceededError', 'ReadableByteStreamController',
  'ReadableStream', 'ReadableStreamBYOBReader', 'ReadableStreamBYOBRequest', 'ReadableStreamDefaultController',
  'ReadableStreamDefaultReader', 'Request', 'Response', 'sessionStorage', 'setImmediate', 'SharedArrayBuffer',
  'Storage', 'structuredClone', 'SubtleCrypto', 'SuppressedError', 'Temporal', 'TextDecoder', 'TextDecoderStream',
  'TextEncoder', 'TextEncoderStream', 'TransformStream', 'TransformStreamDefaultController', 'URL', 'URLPattern',
  'URLSearchParams', 'WebSocket', 'WritableStream', 'WritableStreamDefaultController',
  'WritableStreamDefaultWriter'];
const builtInNames = getOwnPropertyNames(G).concat(nodeGlobals);

const refusing = (name, enumerable) => ({
  get() { refuse(name); },
  set() { refuse(name); },
  enumerable,
  configurable: true,
});
const value = (v, enumerable) => ({ value: v, writable: true, configurable: true, enumerable });
const provided = { global: G, clearInterval, clearTimeout, setInterval, setTimeout, queueMicrotask };
for (const name of ['global', 'clearImmediate', 'setImmediate', 'clearInterval', 'clearTimeout', 'setInterval',
  'setTimeout', 'queueMicrotask', 'structuredClone', 'atob', 'btoa', 'performance', 'fetch', 'crypto',
  'navigator', 'sessionStorage']) {
  delete G[name];
  defineProperty(G, name, name in provided ? value(provided[name], true) : refusing(name, true));
}
if (session) {
  const sessionModule = makeModule();
  const names = { __filename: '[eval]', module: sessionModule, exports: sessionModule.exports,
    __dirname: '.', require: requireObject };
  for (const name of objectKeys(names)) defineProperty(G, name, value(names[name], true));
}
delete G.console;
defineProperty(G, 'console', value(consoleObject, false));
defineProperty(G, 'process', value(processObject, false));
defineProperty(G, 'Proxy', value(Proxy, false));
for (const name of nodeGlobals) {
  if (!call(hasOwn, G, name)) defineProperty(G, name, refusing(name, false));
}

// Error stacks: node's differ from JavaScriptCore's, so errors carry none.
Error.stackTraceLimit = 0;
defineProperty(Error, 'stackTraceLimit', refusing('Error.stackTraceLimit', false));
defineProperty(Error, 'captureStackTrace', refusing('Error.captureStackTrace', false));
defineProperty(Error.prototype, 'stack', {
  get() { refuse('Error.stack'); },
  set(v) { defineProperty(this, 'stack', { value: v, writable: true, configurable: true, enumerable: false }); },
  configurable: true,
});

const isErrorLike = (o) => o === Error.prototype || (typeof o === 'object' && o !== null && isError(o));
const unproxied = (o) => {
  while (proxies.has(o) && proxies.get(o)) o = proxies.get(o)[0];
  return o;
};
function listingGuard(o, forKeys) {
  const target = unproxied(o);
  if (target === G && (!forKeys || session)) refuse("a list of the global object's properties");
  if (!forKeys && isErrorLike(target)) refuse("an error's own properties");
}
function stackProbe(o, key) {
  if (key === 'stack' && isErrorLike(unproxied(o))) refuse("an error's own properties");
}
const patch = (object, name, fn) =>
  defineProperty(object, name, { value: fn, writable: true, configurable: true, enumerable: false });
patch(O, 'getOwnPropertyNames', function getOwnPropertyNames(o) {
  listingGuard(o, false);
  return call(getOwnPropertyNamesOriginal, O, o);
});
const getOwnPropertyNamesOriginal = getOwnPropertyNames;
patch(O, 'getOwnPropertyDescriptors', function getOwnPropertyDescriptors(o) {
  listingGuard(o, false);
  return call(getOwnPropertyDescriptorsOriginal, O, o);
});
const getOwnPropertyDescriptorsOriginal = getOwnPropertyDescriptors;
patch(R, 'ownKeys', function ownKeys(o) {
  listingGuard(o, false);
  return call(ownKeysOriginal, R, o);
});
const ownKeysOriginal = ownKeys;
patch(O, 'getOwnPropertySymbols', function getOwnPropertySymbols(o) {
  if (unproxied(o) === G) refuse("a list of the global object's properties");
  return call(getOwnPropertySymbolsOriginal, O, o);
});
const getOwnPropertySymbolsOriginal = getOwnPropertySymbols;
patch(O, 'keys', function keys(o) {
  listingGuard(o, true);
  return call(objectKeys, O, o);
});
patch(O, 'getOwnPropertyDescriptor', function getOwnPropertyDescriptor(o, key) {
  stackProbe(o, key);
  return call(getOwnPropertyDescriptorOriginal, O, o, key);
});
const getOwnPropertyDescriptorOriginal = getOwnPropertyDescriptor;
if (objectHasOwn) {
  patch(O, 'hasOwn', function hasOwn(o, key) {
    stackProbe(o, key);
    return call(objectHasOwn, O, o, key);
  });
}
patch(R, 'getOwnPropertyDescriptor', function getOwnPropertyDescriptor(o, key) {
  stackProbe(o, key);
  return call(reflectDescriptor, R, o, key);
});
patch(Object.prototype, 'hasOwnProperty', function hasOwnProperty(key) {
  stackProbe(this, key);
  return call(hasOwn, this, key);
});
patch(Object.prototype, 'propertyIsEnumerable', function propertyIsEnumerable(key) {
  stackProbe(this, key);
  return call(isEnumerable, this, key);
});
patch(Function.prototype, 'toString', function toString() {
  const text = call(FunctionToString, this);
  if (/\[native code\]\s*\}$/.test(text) || ownText.includes(text)) refuse("a built-in function's source text");
  return text;
});

