// Timers.
const timerRecords = new WeakMap();
class Timeout {
  ref() { const r = timerRecords.get(this); if (r) r.ref = true; return this; }
  unref() { const r = timerRecords.get(this); if (r) r.ref = false; return this; }
  hasRef() { const r = timerRecords.get(this); return r ? r.ref : false; }
  [Symbol.toPrimitive]() { const r = timerRecords.get(this); return r ? r.id : NaN; }
}

function addTimer(callback, delay, args, repeat) {
  if (typeof callback !== 'function') {
    const error = new TypeError('The "callback" argument must be of type function. Received ' + inspect(callback));
    error.code = 'ERR_INVALID_ARG_TYPE';
    throw error;
  }
  delay = Number(delay);
  if (!(delay >= 1 && delay <= 2 ** 31 - 1)) delay = 1;
  const id = ++state.seq;
  const timeout = new Timeout();
  const record = { id, seq: id, due: state.now + delay, delay, callback, args, repeat, ref: true, timeout };
  timerRecords.set(timeout, record);
  state.timers.push(record);
  return timeout;
}

function setTimeout(callback, delay, ...args) { return addTimer(callback, delay, args, false); }
function setInterval(callback, delay, ...args) { return addTimer(callback, delay, args, true); }
function clearTimeout(x) {
  let record;
  if (typeof x === 'object' && x !== null) {
    record = timerRecords.get(x);
  } else {
    const id = Number(x);
    record = state.timers.find((r) => r.id === id);
  }
  if (record) {
    const i = state.timers.indexOf(record);
    if (i >= 0) state.timers.splice(i, 1);
  }
}
const clearInterval = clearTimeout;

function queueMicrotask(callback) {
  if (typeof callback !== 'function') {
    const error = new TypeError('The "callback" argument must be of type function. Received ' + inspect(callback));
    error.code = 'ERR_INVALID_ARG_TYPE';
    throw error;
  }
  enqueue(() => {
    try {
      callback();
    } catch (error) {
      uncaught(error);
    }
  });
}

function enqueue(job) {
  if (realQueueMicrotask) {
    call(realQueueMicrotask, G, job);
  } else {
    call(realThen, Promise.resolve(), job);
  }
}

// A promise callback that throws while a session's block has ended would
// surface after the block in node.
function then(onFulfilled, onRejected) {
  const wrap = (callback) => typeof callback !== 'function' ? callback : function (value) {
    try {
      return call(callback, this, value);
    } catch (error) {
      if (state.draining) lateRefusal();
      throw error;
    }
  };
  return call(realThen, this, wrap(onFulfilled), wrap(onRejected));
}
defineProperty(Promise.prototype, 'then', { value: then, writable: true, configurable: true, enumerable: false });

