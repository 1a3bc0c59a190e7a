// The timed database handle every service writes its SQL against.

export type SqlValue = number | string | null | boolean;
export type Row = Record<string, number | string | null>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface DbHandle {
  select<T = Row>(sql: string, params?: SqlValue[]): Promise<T[]>;
  execute(sql: string, params?: SqlValue[]): Promise<ExecuteResult>;
}
