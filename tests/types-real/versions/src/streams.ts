// rxjs has both exports and typesVersions; the exports win under the bundler rules.
import { from, Observable } from 'rxjs';
import { map, filter } from 'rxjs/operators';
import type { AjaxResponse } from 'rxjs/ajax';
import { webSocket } from 'rxjs/webSocket';
import { TestScheduler } from 'rxjs/testing';
import { readFile } from 'node:fs/promises';
import { EventEmitter } from 'events';
import { join } from 'path';

export function evens(values: number[]): Observable<number> {
  return from(values).pipe(
    filter((v) => v % 2 === 0),
    map((v) => v * 2),
  );
}

export type Answer = AjaxResponse<unknown>;
export const scheduler = new TestScheduler((a, b) => a === b);
export const socket = () => webSocket('ws://localhost');
export const bus = new EventEmitter();
export const readConfig = () => readFile(join('.', 'config.json'), 'utf8');
