import _ from 'lodash';
import groupBy = require('lodash/groupBy');
import fp from 'lodash/fp';
import type { Dictionary } from 'lodash';
import satisfies = require('semver/functions/satisfies');
import * as semver from 'semver';
import Range = require('semver/classes/range');

export interface User {
  id: string;
  version: string;
}

const all: User[] = [
  { id: '1', version: '1.2.3' },
  { id: '2', version: '2.0.0' },
];

export function users(id: string): Dictionary<User[]> {
  const picked = _.filter(all, (u) => u.id === id && satisfies(u.version, '>=1'));
  const sorted = fp.sortBy((u: User) => semver.parse(u.version)?.major ?? 0)(picked);
  return groupBy(sorted, (u) => new Range('^1').test(u.version));
}
