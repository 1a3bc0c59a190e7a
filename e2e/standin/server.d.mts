// Types of the stand-in price service, for tests written in TypeScript.
export type StandinFault =
  | { kind: 'status'; status: number; body?: string; times?: number }
  | { kind: 'rate-limit'; times?: number }
  | { kind: 'stall'; afterBytes?: number; times?: number }
  | { kind: 'html'; times?: number }
  | { kind: 'envelope-status'; status?: string; times?: number }
  | { kind: 'wrong-data'; data?: unknown; times?: number }
  | { kind: 'redirect-off-host'; location?: string; times?: number }
  | { kind: 'redirect-same-host'; to?: string; times?: number }
  | { kind: 'delay'; ms: number; times?: number }
  | { kind: 'hold'; times?: number };

export interface SeenRequest {
  time: number;
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
}

export interface Standin {
  /** Base address of the API, ending in "/2.0". */
  url: string;
  origin: string;
  port: number;
  caFile: string;
  requests(): SeenRequest[];
  /** TCP connections accepted so far, whatever became of them. */
  connections(): number;
  clearRequests(): void;
  setFault(path: string, fault: StandinFault | null): void;
  clearFaults(): void;
  close(): Promise<void>;
}

export function startStandin(options?: {
  port?: number;
  host?: string;
  faults?: Record<string, StandinFault>;
  fixturesDir?: string;
}): Promise<Standin>;

export function makeCertificates(): { dir: string; caFile: string; key: Buffer; cert: Buffer };
