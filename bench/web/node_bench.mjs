// node bench/web/node_bench.mjs FILE ROUNDS: the module's decode time in node.
import fs from 'node:fs';

import { loadTarqa } from '../../web/tarqa.js';
import { timeDecode } from './decode_timing.js';

const [file, rounds] = [process.argv[2], Number(process.argv[3] || 9)];
const result = timeDecode(await loadTarqa(), fs.readFileSync(file), rounds);
console.log(`node median: ${result.median.toFixed(6)} s over ${rounds} rounds (checksum ${result.checksum})`);
