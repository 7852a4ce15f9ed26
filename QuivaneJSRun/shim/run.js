// Running blocks.
const dynamicImport = /(?<![A-Za-z0-9_$.])import\s*(?:\(|\/\/|\/\*)/;
const moduleWord = /\b(?:import|export)\b/;
const AsyncFunction = (async function () {}).constructor;

function compiles(maker, source) {
  try {
    maker('exports', 'require', 'module', '__filename', '__dirname', source);
    return true;
  } catch {
    return false;
  }
}

function reset() {
  state.dead = false;
  state.error = undefined;
  state.unshowable = false;
  state.outOfMemory = false;
  state.refused = '';
  state.now = Date.now();
  state.draining = false;
  state.result = undefined;
}

const node = {
  main(source) {
    reset();
    if (/\b(?:__filename|__dirname)\b/.test(source)) {
      state.refused = '__filename or __dirname';
      return;
    }
    if (dynamicImport.test(source)) {
      state.refused = 'top-level await, import or export';
      return;
    }
    let body;
    try {
      body = Function('exports', 'require', 'module', '__filename', '__dirname', source);
    } catch (error) {
      if (error instanceof SyntaxError &&
          (moduleWord.test(source) || compiles(AsyncFunction, source))) {
        state.refused = 'top-level await, import or export';
      } else {
        uncaught(error);
      }
      return;
    }
    const module = makeModule();
    try {
      call(body, module.exports, module.exports, requireObject, module, undefined, undefined);
    } catch (error) {
      uncaught(error);
    }
  },
  session(source, keep) {
    reset();
    if (dynamicImport.test(source)) {
      state.refused = 'top-level await, import or export';
      return;
    }
    if (/\bfor\s*\(\s*(?:(?:var|let|const)\s+)?[A-Za-z_$][\w$]*\s+in\s+(?:globalThis|global|this)\s*\)/.test(source)) {
      state.refused = "a list of the global object's properties";
      return;
    }
    enqueue(() => { state.draining = true; });
    const [threw, result] = script(source);
    if (threw) {
      uncaught(result);
    } else if (keep) {
      try {
        state.result = inspect(result);
      } catch (error) {
        uncaught(error);
      }
    }
  },
  settle() {
    state.draining = false;
    if (state.timers.length > 0) {
      state.timers.length = 0;
      if (state.refused === '') state.refused = 'a timer in a session';
    }
  },
  tick() {
    if (state.dead || !state.timers.some((r) => r.ref)) return -1;
    state.now = Date.now();
    let next = state.timers[0];
    for (const r of state.timers) {
      if (r.due < next.due || (r.due === next.due && r.seq < next.seq)) next = r;
    }
    if (next.due > state.now) return next.due - state.now;
    if (next.repeat) {
      next.due = state.now + next.delay;
      next.seq = ++state.seq;
    } else {
      state.timers.splice(state.timers.indexOf(next), 1);
    }
    try {
      call(next.callback, next.timeout, ...next.args);
    } catch (error) {
      uncaught(error);
    }
    return 0;
  },
  // A promise rejected with no handler once the microtasks ran: the end of
  // the block in node, which prints the reason as an uncaught error, or for
  // a reason that is no error its own sentence naming the reason.
  rejected(promise, reason) {
    if (session) {
      if (state.refused === '') state.refused = 'a promise rejection nothing handles, in a session';
      return;
    }
    if (state.dead) return;
    if (isError(reason) && !proxies.has(reason)) {
      uncaught(reason);
      return;
    }
    const type = typeof reason;
    if (reason !== null && (type === 'object' || type === 'function')) {
      state.error = unshowable();
    } else {
      state.error = 'UnhandledPromiseRejection: This error originated either by throwing inside of an async ' +
        'function without a catch block, or by rejecting a promise which was not handled with .catch(). ' +
        `The promise rejected with the reason "${String(reason)}".`;
    }
    state.dead = true;
  },
  get result() { return state.result; },
  get error() { return state.error; },
  get refused() { return state.refused; },
  get unshowable() { return state.unshowable; },
  get outOfMemory() { return state.outOfMemory; },
};
return node;
})
