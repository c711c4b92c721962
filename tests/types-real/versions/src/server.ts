// hono: exports for every subpath, typesVersions beside them for the older resolution.
import { Hono } from 'hono';
import { cors } from 'hono/cors';
import { logger } from 'hono/logger';
import { HTTPException } from 'hono/http-exception';
import type { Context } from 'hono';
import { streamText } from 'hono/streaming';
import { evens } from '@app/streams';
import { schema } from '@app/schema.js';
import { greet } from './lib/greet';
import { clamp } from './lib/index.js';
import { missing } from './lib/missing';

export const app = new Hono();
app.use('*', cors(), logger());
app.get('/evens', (c: Context) => {
  let out: number[] = [];
  evens([1, 2, 3, 4]).subscribe((v) => (out = [...out, v]));
  return c.json({ out, greeting: greet('you'), n: clamp(5, 0, 3) });
});
app.get('/stream', (c) =>
  streamText(c, async (s) => {
    await s.write(String(schema));
  }),
);
app.onError((err) => {
  throw new HTTPException(500, { message: String(err) + String(missing) });
});
