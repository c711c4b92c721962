// CommonJS under the node16 rules: each package's types come from its @types package.
import express, { type Request, type Response } from 'express';
import type { ParamsDictionary } from 'express-serve-static-core';
import cors from 'cors';
import { WebSocketServer, type WebSocket } from 'ws';
import debug from 'debug';
import jwt from 'jsonwebtoken';
import * as http from 'http';
import { createHash } from 'node:crypto';
import { users } from './routes/users';
import { health } from './routes/health.js';
import { parseArgs } from './cli';

const log = debug('app:server');
const args = parseArgs(process.argv.slice(2));

export const app = express();
app.use(cors());
app.get('/users/:id', (req: Request<ParamsDictionary>, res: Response) => {
  res.json(users(req.params.id));
});
app.get('/health', health);

const server = http.createServer(app);
const wss = new WebSocketServer({ server });
wss.on('connection', (ws: WebSocket) => ws.send(createHash('sha1').update('x').digest('hex')));
export const token = jwt.sign({ sub: 'me' }, 'secret');
log('listening on %d', args.port);
