// @babel/types names a legacy typings file that its typesVersions maps onto the current one.
import * as t from '@babel/types';
import { isIdentifier, type Node } from '@babel/types';
import type { Identifier } from '@babel/types/lib/index';

export function identifiers(nodes: Node[]): Identifier[] {
  return nodes.filter((n): n is Identifier => isIdentifier(n));
}

export const answer = t.numericLiteral(42);
