// Where the program's own pages live. Set per build; the about dialogs and the settings footer
// open them with the system's handler.
export const ABOUT_ADDRESSES = {
  issueTracker: 'https://code.vextrel.invalid/vextrel/vextrel/issues',
  terms: 'https://vextrel.invalid/terms',
  privacy: 'https://vextrel.invalid/privacy',
  supportMail: 'mailto:support@vextrel.invalid',
  supportMailShown: 'support@vextrel.invalid',
} as const;
