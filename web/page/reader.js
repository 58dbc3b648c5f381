// Reads one file into the ring of memory it shares with the worker that
// converts it (see file_reads.js); ended with that worker.
import { fillRing, ring } from './file_reads.js';

onmessage = ({ data: { file, shared } }) => fillRing(file, ring(shared));
