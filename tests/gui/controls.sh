# Where the window's controls are, in window pixels, for whoever drives the
# window with xdotool (sourced by window-lib.sh and scripts/run), and the
# window's title. Both come from the window's own layout table,
# app/FrmMultiBufLayout.h, read here as text: a control in a frame is placed
# from the frame's corner, and pixels are twips divided by 15, as the window
# works them out.

layout_file="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/app/FrmMultiBufLayout.h"
# "container left top width height" by name; "-" is the window itself.
declare -gA control_twips=()
while IFS=$'\t' read -r name container left top width height; do
    [ "$container" = FrmMultiBuf ] && container=-
    control_twips[$name]="$container $left $top $width $height"
done < <(sed -n 's/^ *{"\([A-Za-z0-9_]*\)", "\([A-Za-z0-9_]*\)", \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\), .*/\1\t\2\t\3\t\4\t\5\t\6/p' "$layout_file")
[ ${#control_twips[@]} -gt 0 ] || { echo "no controls read from $layout_file" >&2; exit 1; }
window_title="$(sed -n 's/^inline constexpr ControlLayout kWindowLayout = {.*"\(.*\)"};$/\1/p' "$layout_file")"
[ -n "$window_title" ] || { echo "no window title read from $layout_file" >&2; exit 1; }

# Prints "left top width height" of a control in window pixels.
control_rect() {
    local parent left top width height px py
    read -r parent left top width height <<<"${control_twips[$1]:?no control $1 in $layout_file}"
    px=0 py=0
    if [ "$parent" != - ]; then
        read -r px py _ _ < <(control_rect "$parent")
    fi
    echo "$((px + left / 15)) $((py + top / 15)) $((width / 15)) $((height / 15))"
}

# Prints "x y" where a person clicks the control: its centre, or for an
# up-down control's arrows ("up", "down") the middle of its upper or lower half.
control_centre() {
    local x y w h
    read -r x y w h < <(control_rect "$1")
    case "${2:-}" in
    up) echo "$((x + w / 2)) $((y + h / 4))" ;;
    down) echo "$((x + w / 2)) $((y + 3 * h / 4))" ;;
    *) echo "$((x + w / 2)) $((y + h / 2))" ;;
    esac
}

# Prints the control's area as ImageMagick's crop geometry, WxH+X+Y.
control_area() {
    local x y w h
    read -r x y w h < <(control_rect "$1")
    echo "${w}x${h}+${x}+${y}"
}

# Presses the left button at window pixels x y of $window.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# The points the scripts click, as "x y" arrays: click "${cmdStart[@]}".
read -r -a cmdStart < <(control_centre cmdStart)
read -r -a cmdStop < <(control_centre cmdStop)
read -r -a cmdExit < <(control_centre cmdExit)
read -r -a CmdSave < <(control_centre CmdSave)
read -r -a txtSampFreq < <(control_centre txtSampFreq)
read -r -a UpDownChnUp < <(control_centre UpDownChn up)
read -r -a UpDownChnDown < <(control_centre UpDownChn down)
read -r -a UpDownXNumUp < <(control_centre UpDownXNum up)
read -r -a UpDownXNumDown < <(control_centre UpDownXNum down)
# The areas whose look the tests compare before and after a click.
txtPicChnArea="$(control_area txtPicChn)"
txtXNumArea="$(control_area txtXNum)"
