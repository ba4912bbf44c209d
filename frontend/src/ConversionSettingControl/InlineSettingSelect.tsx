// A compact drop-down whose menu floats above the page, placed where there is room.
import { useInlineMenu } from './useSettingControls';

export function InlineSettingSelect(props: {
  label: string;
  choices: { value: string; label: string }[];
  value: string;
  onChange(value: string): void;
  disabled?: boolean;
}) {
  const { label, choices, value, onChange, disabled } = props;
  const menu = useInlineMenu();
  const current = choices.find((c) => c.value === value) ?? choices[0];
  return (
    <>
      <button
        ref={menu.button}
        type="button"
        className="btn btn-xs"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={menu.open}
        disabled={disabled}
        onClick={() => menu.setOpen((o) => !o)}
        onKeyDown={(event) => event.key === 'Enter' && menu.setOpen(true)}
      >
        {current?.label}
      </button>
      {menu.box && (
        <ul
          ref={menu.list}
          role="listbox"
          className="menu menu-xs bg-base-100 shadow rounded-box z-50 overflow-y-auto text-[12px]"
          style={{ position: 'fixed', top: menu.box.top, left: menu.box.left, maxHeight: menu.box.maxHeight }}
        >
          {choices.map((c) => (
            <li key={c.value} role="option" aria-selected={c.value === value}>
              <button
                type="button"
                onClick={() => {
                  onChange(c.value);
                  menu.setOpen(false);
                }}
              >
                {c.label}
              </button>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
