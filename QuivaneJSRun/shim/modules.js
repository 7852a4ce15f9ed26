// console, process, util, require and module.
const consoleTarget = {
  log(...args) { out(1, format(...args) + '\n'); },
  info(...args) { out(1, format(...args) + '\n'); },
  debug(...args) { out(1, format(...args) + '\n'); },
  warn(...args) { out(2, format(...args) + '\n'); },
  error(...args) { out(2, format(...args) + '\n'); },
  dir(object, options) { out(1, inspect(object, { customInspect: false, ...options }) + '\n'); },
};
defineProperty(consoleTarget, Symbol.toStringTag, { value: 'console', configurable: true });
const consoleObject = guard('console', consoleTarget, objectKeys(consoleTarget));

function stream(name, fd) {
  const target = {
    write(...args) {
      if (args.length !== 1 || typeof args[0] !== 'string') refuse(name + '.write with anything but text');
      out(fd, args[0]);
      return true;
    },
  };
  return guard(name, target, ['write']);
}
const processTarget = { stdout: stream('process.stdout', 1), stderr: stream('process.stderr', 2) };
defineProperty(processTarget, Symbol.toStringTag, { value: 'process', configurable: true });
const processObject = guard('process', processTarget, ['stdout', 'stderr']);

const utilObject = guard('util', { inspect, format, formatWithOptions }, ['inspect', 'format', 'formatWithOptions']);

function requireTarget(id) {
  const name = String(id);
  const bare = name.startsWith('node:') ? name.slice(5) : name;
  if (bare === 'process') return processObject;
  if (bare === 'util') return utilObject;
  // Node's other modules, and what its module search would find on disk.
  refuse(bare);
}
const requireObject = guard('require', requireTarget, [], ['call', 'apply', 'bind']);

function makeModule() {
  return guard('module', { exports: {} }, ['exports']);
}

