export { ConversionSettingControl, SettingTextField, type ConversionSettingControlProps } from './ConversionSettingControl';
export { InlineSettingSelect } from './InlineSettingSelect';
export { SettingNumberField } from './SettingNumberField';
export * from './controlLogic';
