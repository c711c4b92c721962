import type { RequestHandler } from 'express';
import { freemem } from 'os';
import { inspect } from 'node:util';

export const health: RequestHandler = (_req, res) => {
  res.type('text').send(inspect({ free: freemem() }));
};
