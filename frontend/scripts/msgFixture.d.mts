export interface MsgFixture {
  subject?: string;
  senderName?: string;
  senderEmail?: string;
  body?: string;
  html?: string;
  date?: Date;
  recipients?: { name?: string; email?: string; type: 'to' | 'cc' }[];
  attachments?: { name?: string; mime?: string; data: Buffer; contentId?: string }[];
}
export function buildMsg(message: MsgFixture): Buffer;
