// graphql 16 has no exports: every path goes through its typesVersions ("*" onto "*").
import { buildSchema, graphql, type GraphQLSchema } from 'graphql';
import { parse, print, visit } from 'graphql/language';
import type { DocumentNode, FieldNode } from 'graphql/language/ast';
import { GraphQLObjectType, GraphQLString } from 'graphql/type';
import { printSchema } from 'graphql/utilities';
import { execute } from 'graphql/execution/execute';
import { GraphQLError } from 'graphql/error/GraphQLError';
import { version } from 'graphql/version';

export const schema: GraphQLSchema = buildSchema('type Query { hello: String }');

export function fieldNames(source: string): string[] {
  const doc: DocumentNode = parse(source);
  const names: string[] = [];
  visit(doc, {
    Field(node: FieldNode) {
      names.push(node.name.value);
    },
  });
  return names;
}

export const query = new GraphQLObjectType({ name: 'Q', fields: { a: { type: GraphQLString } } });

export async function run(source: string): Promise<unknown> {
  const result = await graphql({ schema, source });
  if (result.errors?.length) throw new GraphQLError(result.errors[0].message);
  return execute({ schema, document: parse(source) });
}

export const described = `${printSchema(schema)}\n${print(parse('{ hello }'))}\n${version}`;
