// Errors and what a block threw.

// An error of JavaScriptCore's in node's words, or undefined where they
// aren't known: calls of what isn't a function or a constructor when the
// callee is a plain name, and a few fixed texts. (Without stacks JavaScriptCore
// doesn't say which property of null or undefined was read, which node's
// words name: those errors can't be shown.)
const plainName = /^[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*$/;
const fixedWording = {
  TypeError: {
    'Cannot convert a symbol to a string': 'Cannot convert a Symbol value to a string',
  },
  RangeError: {
    'Maximum call stack size exceeded.': 'Maximum call stack size exceeded',
    'Array length must be a positive integer of safe magnitude.': 'Invalid array length',
    'toFixed() argument must be between 0 and 100': 'toFixed() digits argument must be between 0 and 100',
    'Invalid Date': 'Invalid time value',
  },
  URIError: { 'URI error': 'URI malformed' },
};
function nodeWording(name, message) {
  if (name === 'ReferenceError') {
    const missing = /^Can't find variable: (.*)$/.exec(message);
    return missing ? `${missing[1]} is not defined` : undefined;
  }
  const fixed = hasOwn.call(fixedWording, name) && fixedWording[name];
  if (fixed && hasOwn.call(fixed, message)) return fixed[message];
  if (name !== 'TypeError') return undefined;
  const callee = /^(.+) is not a function\. \(In '.*', '.*' is .*\)$/.exec(message);
  if (callee && plainName.test(callee[1])) return `${callee[1]} is not a function`;
  const made = /^.+ is not a constructor \(evaluating 'new (.+?)\(.*\)'\)$/.exec(message);
  if (made && plainName.test(made[1])) return `${made[1]} is not a constructor`;
  if (/^Invalid mix of BigInt and other type in [a-z ]+\.$/.test(message)) {
    return 'Cannot mix BigInt and other types, use explicit conversions';
  }
  return undefined;
}

function unshowable() {
  state.unshowable = true;
  return 'Uncaught exception';
}

function describe(error) {
  if (isError(error) && !proxies.has(error)) {
    let name;
    let message;
    try {
      name = String(error.name);
      message = String(error.message);
    } catch {
      return 'Uncaught exception';
    }
    if (!madeHere.has(error) && message === 'Out of memory') {
      // The engine's own error at the data limit: the runner says the bound.
      state.outOfMemory = true;
      return unshowable();
    }
    if (!madeHere.has(error)) {
      message = nodeWording(name, message);
      if (message === undefined) return unshowable();
    }
    return message === '' ? name : `${name}: ${message}`;
  }
  try {
    return 'Uncaught ' + inspect(error);
  } catch {
    return 'Uncaught exception';
  }
}

function uncaught(error) {
  if (state.draining) {
    lateRefusal();
    return;
  }
  if (state.error === undefined) state.error = describe(error);
  state.dead = true;
}

