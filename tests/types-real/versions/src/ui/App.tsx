// @types/react has exports with a versioned types condition and typesVersions for older compilers.
import { useState, type ReactNode } from 'react';
import * as React from 'react';
import type { JSX } from 'react/jsx-runtime';
import { identifiers } from '../ast';
import { fieldNames } from '@app/schema';
import { greet } from '@app/lib';

export function App({ children }: { children?: ReactNode }): JSX.Element {
  const [names] = useState(() => fieldNames('{ a b }'));
  return (
    <div title={greet(String(identifiers([]).length))}>
      {names.join(',')}
      {React.Children.count(children)}
    </div>
  );
}
