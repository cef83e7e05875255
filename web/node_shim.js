// Placed before the module factory. In node, an ES module has neither
// `require` nor `__dirname`, which the factory's node branch uses; they are
// made here from the module's own URL. Browsers and workers skip this.
const tarqaInNode = typeof process === 'object' && typeof process.versions === 'object' &&
    typeof process.versions.node === 'string';
const require = tarqaInNode ? (await import('module')).createRequire(import.meta.url) : undefined;
const __dirname = tarqaInNode ? require('path').dirname(require('url').fileURLToPath(import.meta.url)) : '';
